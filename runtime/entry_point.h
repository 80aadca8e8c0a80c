#pragma once

#include <windows.h>

namespace kvl {

// A function of a system library that is looked up by name. Declare it with KVL_ENTRY_POINT, which
// takes name and type from the SDK's own declaration:
//
//     struct VersionApi {
//         KVL_ENTRY_POINT(VerQueryValueA);
//     };
template <class Function>
class EntryPoint {
public:
    constexpr EntryPoint(const char* name) : name_(name) {}

    // False when the module is null or lacks the function.
    bool bind(HMODULE module) {
        const FARPROC address = module != nullptr ? GetProcAddress(module, name_) : nullptr;
        function_ = reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(address));
        return function_ != nullptr;
    }

    explicit operator bool() const { return function_ != nullptr; }
    [[nodiscard]] const char* name() const { return name_; }

    // Makes the entry callable exactly as the function itself is.
    operator Function*() const { return function_; }

private:
    const char* name_;
    Function* function_ = nullptr;
};

#define KVL_ENTRY_POINT(name) ::kvl::EntryPoint<decltype(::name)> name = #name

// Binds the entries in order and stops at the first that is missing. Gives that entry's name, or
// null when all were found.
template <class... Functions>
[[nodiscard]] const char* first_missing(HMODULE module, EntryPoint<Functions>&... entries) {
    const char* missing = nullptr;
    ((entries.bind(module) || (missing = entries.name(), false)) && ...);
    return missing;
}

// True when every entry was found.
template <class... Functions>
[[nodiscard]] bool bind_all(HMODULE module, EntryPoint<Functions>&... entries) {
    return first_missing(module, entries...) == nullptr;
}

}  // namespace kvl
