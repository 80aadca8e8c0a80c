#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Removes blanks and control bytes from both ends, in place.
void mrdv_admin_trim(char* text);

// Copy and append into a buffer of `size` bytes. The result is cut to fit, and always terminated.
void mrdv_admin_copy(char* target, size_t size, const char* source);
void mrdv_admin_append(char* target, size_t size, const char* source);

namespace adminclient {

// Anything but the space and the control bytes below it.
constexpr bool is_visible(char c) {
    return static_cast<unsigned char>(c) > ' ';
}

// The text without the blanks and control bytes at either end.
std::string_view trimmed(std::string_view text);

// The number that a text starts with, after blanks and a sign; 0 when there is none.
uint32_t leading_decimal(const char* text);

}  // namespace adminclient
