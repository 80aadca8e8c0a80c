#include "runtime/crypto/xtea.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kKeyBytes = 16;
constexpr int kBlockBytes = 8;
constexpr int kRounds = 32;
constexpr std::uint32_t kDelta = 0x9E3779B9;

static_assert(std::endian::native == std::endian::little);

std::uint32_t load_word(const unsigned char* bytes, size_t index) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes + index * sizeof(word), sizeof(word));
    return word;
}

void store_word(unsigned char* bytes, size_t index, std::uint32_t word) {
    std::memcpy(bytes + index * sizeof(word), &word, sizeof(word));
}

std::uint32_t mix(std::uint32_t half, std::uint32_t round_key) {
    return (((half << 4) ^ (half >> 5)) + half) ^ round_key;
}

}  // namespace

int xtea_setup(const unsigned char* key, int keylen, int num_rounds, symmetric_key* skey) {
    if (keylen != kKeyBytes) {
        return kvl::kCryptInvalidKeySize;
    }
    if (num_rounds != 0 && num_rounds != kRounds) {
        return kvl::kCryptInvalidRounds;
    }
    std::uint32_t sum = 0;
    for (int round = 0; round < kRounds; ++round) {
        skey->xtea.A[round] = sum + load_word(key, sum & 3);
        sum += kDelta;
        skey->xtea.B[round] = sum + load_word(key, (sum >> 11) & 3);
    }
    return CRYPT_OK;
}

int xtea_ecb_encrypt(const unsigned char* pt, unsigned char* ct, symmetric_key* skey) {
    std::uint32_t y = load_word(pt, 0);
    std::uint32_t z = load_word(pt, 1);
    for (int round = 0; round < kRounds; ++round) {
        y += mix(z, skey->xtea.A[round]);
        z += mix(y, skey->xtea.B[round]);
    }
    store_word(ct, 0, y);
    store_word(ct, 1, z);
    return CRYPT_OK;
}

int xtea_ecb_decrypt(const unsigned char* ct, unsigned char* pt, symmetric_key* skey) {
    std::uint32_t y = load_word(ct, 0);
    std::uint32_t z = load_word(ct, 1);
    for (int round = kRounds - 1; round >= 0; --round) {
        z -= mix(y, skey->xtea.B[round]);
        y -= mix(z, skey->xtea.A[round]);
    }
    store_word(pt, 0, y);
    store_word(pt, 1, z);
    return CRYPT_OK;
}

void xtea_done(symmetric_key* /*skey*/) {}

int xtea_keysize(int* keysize) {
    if (*keysize < kKeyBytes) {
        return kvl::kCryptInvalidKeySize;
    }
    *keysize = kKeyBytes;
    return CRYPT_OK;
}

const ltc_cipher_descriptor xtea_desc{
    .name = "xtea",
    .ID = 1,
    .min_key_length = kKeyBytes,
    .max_key_length = kKeyBytes,
    .block_length = kBlockBytes,
    .default_rounds = kRounds,
    .setup = xtea_setup,
    .ecb_encrypt = xtea_ecb_encrypt,
    .ecb_decrypt = xtea_ecb_decrypt,
    .done = xtea_done,
    .keysize = xtea_keysize,
};
