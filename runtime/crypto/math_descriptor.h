#pragma once

#include <tomcrypt.h>

namespace kvl {

// LibTomCrypt's math descriptor, with two more slots for radix conversion by a caller's alphabet.
struct MathDescriptor : ltc_math_descriptor {
    int (*read_radix_alphabet)(void* number, const char* text, int radix, const char* alphabet);
    int (*write_radix_alphabet)(void* number, char* text, int radix, const char* alphabet);
};

// LibTomMath's arithmetic, to be assigned to ltc_mp. The radix slots give the results of
// runtime/crypto/radix.h unchanged; the stock ltm_desc turns each failure into CRYPT_ERROR.
MathDescriptor math_descriptor();

}  // namespace kvl
