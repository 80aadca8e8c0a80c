/*
 * Checks the XTEA cipher behind its library descriptor, xtea_desc: known blocks through the
 * library's CBC mode in both directions, then the key sizes and round counts that it accepts. The
 * cipher must be registered before CBC can use it by index.
 */
#include "runtime/crypto/xtea.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdint>

namespace {

// On this machine the words lie in memory least significant byte first, as the cipher wants them.
template <std::size_t Count>
using Words = std::array<std::uint32_t, Count>;

template <std::size_t Count>
unsigned char* bytes(Words<Count>& words) {
    return reinterpret_cast<unsigned char*>(words.data());
}

TEST(Xtea, GivesThePublishedVectorsInTheLibrarysCbcMode) {
    ASSERT_NE(register_cipher(&xtea_desc), -1);
    const int cipher = find_cipher("xtea");
    ASSERT_EQ(find_cipher_id(1), cipher);

    // Chaining turns the two blocks into the vectors' plaintexts, "ABCDEFGH" and "AAAAAAAA".
    Words<4> key{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
    Words<2> iv{0x11111111, 0x22222222};
    const Words<4> expected{0x497DF3D0, 0x72612CB5, 0xE78F2D13, 0x744341D8};
    // CBC XORs each block with the one before it, the first with the IV; doing so here beforehand
    // cancels that out.
    Words<4> plain{0x41424344 ^ iv[0], 0x45464748 ^ iv[1], 0x41414141 ^ expected[0],
                   0x41414141 ^ expected[1]};

    // 0 asks for the default, which must equal 32 rounds.
    for (const int rounds : {0, 32}) {
        symmetric_CBC cbc{};
        Words<4> data{};
        ASSERT_EQ(cbc_start(cipher, bytes(iv), bytes(key), 16, rounds, &cbc), CRYPT_OK);
        EXPECT_EQ(cbc_encrypt(bytes(plain), bytes(data), sizeof(data), &cbc), CRYPT_OK);
        EXPECT_EQ(data, expected);
        // Encrypting left the last ciphertext block as chaining value, so decryption needs the IV
        // again.
        ASSERT_EQ(cbc_setiv(bytes(iv), sizeof(iv), &cbc), CRYPT_OK);
        EXPECT_EQ(cbc_decrypt(bytes(data), bytes(data), sizeof(data), &cbc), CRYPT_OK);
        EXPECT_EQ(data, plain);
        EXPECT_EQ(cbc_done(&cbc), CRYPT_OK);
    }
}

TEST(Xtea, RefusesOtherKeySizesAndRounds) {
    // 32 bytes, so the longest size tried stays inside the array.
    Words<8> key{};
    symmetric_key schedule{};
    EXPECT_EQ(xtea_desc.setup(bytes(key), 15, 0, &schedule), 0x20001);
    EXPECT_EQ(xtea_desc.setup(bytes(key), 32, 0, &schedule), 0x20001);
    EXPECT_EQ(xtea_desc.setup(bytes(key), 16, 16, &schedule), 0x20002);

    // A size of 24 is lowered to 16, while 8 is refused and left unchanged.
    int size = 24;
    EXPECT_EQ(xtea_desc.keysize(&size), 0);
    EXPECT_EQ(size, 16);
    size = 8;
    EXPECT_EQ(xtea_desc.keysize(&size), 0x20001);
    EXPECT_EQ(size, 8);
}

}  // namespace
