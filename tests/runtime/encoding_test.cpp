#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/hash.h"
#include "runtime/md5.h"
#include "runtime/text/base64.h"

namespace {

constexpr char kUnwritten = '#';

std::uint32_t length_of(const std::string& text) {
    return static_cast<std::uint32_t>(text.size());
}

// Runs the encoder or the decoder, and checks that it keeps to its room and to the rule for *size.
template <class Coder>
std::optional<std::string> run(Coder coder, const std::string& input, std::uint32_t room) {
    std::string output(room + 1, kUnwritten);
    std::uint32_t size = room;
    const bool done = coder(input.data(), length_of(input), output.data(), &size);
    EXPECT_EQ(output.back(), kUnwritten) << "written past the room";
    if (!done) {
        EXPECT_EQ(size, room);
        return std::nullopt;
    }
    return output.substr(0, size);
}

TEST(Base64, VectorsConvertBothWaysInExactlyTheRoomTheyNeed) {
    const std::string line(68, 'A');
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
        {std::string(50, '\0'), line.substr(1) + "="},
        {std::string(51, '\0'), line + "\r\n"},
        {std::string(103, '\0'), line + "\r\n" + line + "\r\nAA=="},
    };
    for (const auto& [bytes, text] : vectors) {
        SCOPED_TRACE(text);
        EXPECT_EQ(kvl_base64_encoded_length(length_of(bytes)), text.size());
        EXPECT_EQ(run(kvl_base64_encode, bytes, length_of(text) + 1), text);
        EXPECT_EQ(run(kvl_base64_encode, bytes, length_of(text)), std::nullopt);
        EXPECT_EQ(run(kvl_base64_decode, text, length_of(bytes)), bytes);
        if (!bytes.empty()) {
            EXPECT_EQ(run(kvl_base64_decode, text, length_of(bytes) - 1), std::nullopt);
        }
    }
}

TEST(Base64, OddInputFailsWithoutWritingPastTheBuffer) {
    EXPECT_EQ(run(kvl_base64_decode,
                  " Zm\xFF"
                  "9v!",
                  9),
              "foo");
    EXPECT_EQ(run(kvl_base64_decode, "Zm8=Zm9v", 9), "fofo") << "a pad shortens later groups too";
    for (const char* text : {"Zm9vY", "Zm9vZ===", "Zm9v====", "Zg==Zg=="}) {
        EXPECT_EQ(run(kvl_base64_decode, text, 3), std::nullopt) << text;
        EXPECT_EQ(run(kvl_base64_decode, text, 99), std::nullopt) << text;
    }

    char output[8];
    std::uint32_t size = sizeof(output);
    EXPECT_FALSE(kvl_base64_encode("", 0xC0000000, output, &size)) << "the length must not wrap";
    EXPECT_FALSE(kvl_base64_encode(nullptr, 0, output, &size));
    EXPECT_FALSE(kvl_base64_decode("", 0, output, nullptr));
}

TEST(Md5, GivesTheKnownDigestsHoweverTheMessageIsCut) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // The lengths at which the padding changes its shape.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    };
    char hex[kvl::kMd5HexSize];
    for (const auto& [message, expected] : vectors) {
        SCOPED_TRACE(message);
        kvl_md5_hex(message.data(), length_of(message), hex);
        EXPECT_EQ(hex, expected);

        std::uint8_t whole[kvl::kMd5DigestSize];
        kvl_md5(message.data(), length_of(message), whole);
        for (std::uint32_t cut = 0; cut <= message.size(); ++cut) {
            kvl_md5_context context;
            kvl_md5_init(&context);
            kvl_md5_update(&context, message.data(), cut);
            kvl_md5_update(&context, message.data() + cut, length_of(message) - cut);
            kvl_md5_final(&context);
            EXPECT_TRUE(std::ranges::equal(context.digest, whole)) << "cut at " << cut;
        }
    }
    kvl_md5_hex(nullptr, 3, hex);
    EXPECT_STREQ(hex, "");
}

TEST(Hash, TakesEachByteAsUnsignedAndEachTailLength) {
    EXPECT_EQ(kvl_hash_bytes("", 0, 0), 0xBD49D10DU);
    EXPECT_EQ(kvl_hash_bytes("\xFF", 1, 0), 0xCDCA3F48U);
    EXPECT_EQ(kvl_hash_bytes("a\xFF", 2, 0), 0xBC1E04ABU);
    EXPECT_EQ(kvl_hash_bytes("ab\xFF", 3, 0), 0xA19E6778U);
    EXPECT_EQ(kvl_hash_bytes("Four score", 10, 0xDEADBEEF), 0xCC03D957U);
}

}  // namespace
