#pragma once

// Big numbers as text: an optional '-', then the digits, most significant first. These functions
// take the place of LibTomMath's own, which are left out of its build. Each gives 0, 12 (out of
// memory) or 22 (bad radix).

// The library declares its mp_toradix as deprecated, which ours is not.
#define mp_toradix mp_stock_toradix
#include <tommath.h>
#undef mp_toradix

extern "C" {

// Radix 2 to 64. Radix 32 and 64 use the alphabets of RFC 4648, all others 0-9, A-Z, a-z, + and /.
// Below radix 36 lower-case letters count as upper-case. Reading ends without error at the first
// character that is no digit. The number is zeroed first, even when the radix is then refused.
// NOLINTNEXTLINE(readability-redundant-declaration)
int mp_read_radix(mp_int* a, const char* str, int radix);

// `text` must have room for the sign, every digit and the NUL.
int mp_toradix(const mp_int* number, char* text, int radix);

// The same with the first `radix` characters of `alphabet` as digits. Case always matters.
int mp_read_radix_alphabet(mp_int* number, const char* text, int radix, const char* alphabet);
int mp_toradix_alphabet(const mp_int* number, char* text, int radix, const char* alphabet);
}
