#pragma once

// XTEA with little-endian words, as a cipher of LibTomCrypt: register_cipher(&xtea_desc), then CBC
// mode over the index. Its output is not interchangeable with the usual big-endian XTEA.
//
// tomcrypt.h declares xtea_desc and the xtea_* functions; the library's own definitions are left
// out of its build. Keys have 16 bytes, and the rounds are 32 (or 0, which means 32).

#include <tomcrypt.h>

namespace kvl {

// The failures of xtea_setup and xtea_keysize.
inline constexpr int kCryptInvalidKeySize = 0x20001;
inline constexpr int kCryptInvalidRounds = 0x20002;

}  // namespace kvl
