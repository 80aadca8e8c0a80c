#pragma once

#include <cstdint>

// Reads blanks, a sign, the base's prefix ("0x", "0b") and digits up to the first other character.
// Base 0 goes by the prefix, a leading 0 meaning octal. Gives 0; kvl::kOutOfRange with the wrapped
// value stored; or kvl::kInvalidArgument, with nothing stored, for no digit or a base outside 2-36.
int kvl_crt_strtou32(const char* text, int base, std::uint32_t* value);

// As the C library's strtoul in 32 bits: overflow gives all ones. `end` may be null, and gets
// `text` when no digit was read, also after a bare "0x".
std::uint32_t kvl_crt_strtoul(const char* text, const char** end, int base);

// kvl_crt_strtoul's result taken as signed: nothing is clamped to the signed range.
std::int32_t kvl_crt_strtol(const char* text, const char** end, int base);
