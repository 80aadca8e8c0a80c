#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "runtime/text/unicode.h"

namespace kvl {

// The Windows error that stands for the failed conversion of a path or name.
constexpr DWORD conversion_error(Conversion failure) {
    return failure == Conversion::TargetFull ? ERROR_FILENAME_EXCED_RANGE
                                             : ERROR_NO_UNICODE_TRANSLATION;
}

constexpr bool is_conversion_error(DWORD error) {
    return error == conversion_error(Conversion::TargetFull) ||
           error == conversion_error(Conversion::IllFormed);
}

// A UTF-8 path as the wide Windows functions take it. Nothing is allocated.
class WidePath {
public:
    static constexpr std::size_t kCapacity = MAX_PATH;  // UTF-16 units, the NUL included

    explicit WidePath(const char* utf8) : WidePath(std::string_view(utf8)) {}
    explicit WidePath(std::string_view utf8);

    // False when the path is ill-formed or too long. The last error is then a
    // conversion_error, and c_str() is empty.
    explicit operator bool() const { return valid_; }
    [[nodiscard]] const wchar_t* c_str() const { return units_.data(); }

private:
    std::array<wchar_t, kCapacity> units_;
    bool valid_;
};

}  // namespace kvl
