#pragma once

// Binding system functions by name, for the steps that report a failure in the last-error record.

#include <source_location>
#include <string_view>
#include <tuple>

#include "cvwcommon/diagnostics/last_error.h"
#include "runtime/entry_point.h"
#include "runtime/system_library.h"

namespace quords {

// Messages name a function as its documentation does, without the suffix of its character set.
constexpr std::string_view documented_name(std::string_view function) {
    if (function.ends_with('A') || function.ends_with('W')) {
        function.remove_suffix(1);
    }
    return function;
}

// A DLL of the system folder that is loaded at this object's first use and never released.
class SystemLibrary {
public:
    constexpr explicit SystemLibrary(const char* name) : name_(name) {}

    // Null when it does not load; the next call tries again.
    HMODULE load() {
        if (module_ == nullptr) {
            module_ = kvl_load_system_library(name_);
        }
        return module_;
    }

    // Loads it, or sets the error that names it.
    Status require(const std::source_location& where = std::source_location::current()) {
        return load() != nullptr ? Status::Success : fail({Error::LoadLibraryFailed, where}, name_);
    }

    // Sets the error that names a function which it lacks.
    Status report_missing(std::string_view function, const std::source_location& where =
                                                         std::source_location::current()) const {
        return fail({Error::MissingFunction, where}, function, name_);
    }

    // Loads it and binds the entries of a std::tie, or sets the error that names what is missing.
    template <class... Functions>
    Status bind(std::tuple<kvl::EntryPoint<Functions>&...> entries,
                const std::source_location& where = std::source_location::current()) {
        if (require(where) != Status::Success) {
            return Status::Failure;
        }
        const char* missing = std::apply(
            [this](auto&... entry) { return kvl::first_missing(module_, entry...); }, entries);
        return missing == nullptr ? Status::Success : report_missing(missing, where);
    }

private:
    const char* name_;
    HMODULE module_ = nullptr;
};

}  // namespace quords
