#pragma once

// Character tables that no locale changes.

#include <array>
#include <cstdint>

// The class bits of each byte; 0 from 0x80 on.
extern const std::array<std::uint16_t, 256> kvl_ctype;

// Lowers A-Z and 0xC1-0xDA, and keeps every other byte.
extern const std::array<std::uint8_t, 256> kvl_casefold;

// By character - '0': 0-35 for digits and letters of either case, else kvl::kNoDigit.
extern const std::array<std::uint8_t, 'z' - '0' + 1> kvl_digit_value;

namespace kvl {

enum CharacterClass : std::uint16_t {
    kUpperCase = 0x01,
    kLowerCase = 0x02,
    kDecimalDigit = 0x04,
    kWhiteSpace = 0x08,
    kPunctuation = 0x10,
    kControl = 0x20,
    kBlank = 0x40,
    kHexDigit = 0x80,
};

inline constexpr std::uint8_t kNoDigit = 100;

inline bool has_class(char c, CharacterClass wanted) {
    return (kvl_ctype[static_cast<unsigned char>(c)] & wanted) != 0;
}

// Raises a-z, and keeps every other byte.
inline char to_upper(char c) {
    return has_class(c, kLowerCase) ? static_cast<char>(c - 'a' + 'A') : c;
}

// kvl_digit_value for any character.
inline std::uint8_t digit_value(char c) {
    return c >= '0' && c <= 'z' ? kvl_digit_value[static_cast<unsigned>(c - '0')] : kNoDigit;
}

}  // namespace kvl
