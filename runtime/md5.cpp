#include "runtime/md5.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "runtime/bytes.h"

namespace {

using kvl::kMd5BlockSize;

static_assert(std::endian::native == std::endian::little, "MD5's words are copied as they lie");

constexpr unsigned kStepsPerRound = 16;

// The whole part of 2^32 * |sin(step + 1)|.
constexpr std::array<std::uint32_t, 64> kSines{
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

struct Round {
    std::uint32_t (*combine)(std::uint32_t b, std::uint32_t c, std::uint32_t d);
    unsigned first_word;
    unsigned word_stride;
    std::array<int, 4> rotations;
};

constexpr std::array<Round, 4> kRounds{{
    {[](auto b, auto c, auto d) { return (b & c) | (~b & d); }, 0, 1, {7, 12, 17, 22}},
    {[](auto b, auto c, auto d) { return (b & d) | (c & ~d); }, 1, 5, {5, 9, 14, 20}},
    {[](auto b, auto c, auto d) { return b ^ c ^ d; }, 5, 3, {4, 11, 16, 23}},
    {[](auto b, auto c, auto d) { return c ^ (b | ~d); }, 0, 7, {6, 10, 15, 21}},
}};

std::uint64_t bit_count(const kvl_md5_context& context) {
    return std::bit_cast<std::uint64_t>(context.count);
}

std::size_t buffered(const kvl_md5_context& context) {
    return bit_count(context) / 8 % kMd5BlockSize;
}

}  // namespace

void kvl_md5_transform(std::uint32_t state[4], const std::uint8_t block[kMd5BlockSize]) {
    std::array<std::uint32_t, kStepsPerRound> words;
    std::memcpy(words.data(), block, kMd5BlockSize);
    auto [a, b, c, d] = std::array{state[0], state[1], state[2], state[3]};
    for (unsigned step = 0; step < kSines.size(); ++step) {
        const Round& round = kRounds[step / kStepsPerRound];
        const std::uint32_t word =
            words[(round.first_word + round.word_stride * step) % words.size()];
        const std::uint32_t sum = a + round.combine(b, c, d) + word + kSines[step];
        a = d;
        d = c;
        c = b;
        b += std::rotl(sum, round.rotations[step % round.rotations.size()]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void kvl_md5_init(kvl_md5_context* context) {
    *context = {.state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}};
}

void kvl_md5_update(kvl_md5_context* context, const void* bytes, std::uint32_t length) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    std::size_t filled = buffered(*context);
    const std::uint64_t bits = bit_count(*context) + std::uint64_t{length} * 8;
    std::memcpy(context->count, &bits, sizeof(bits));
    for (std::size_t left = length; left > 0; filled = 0) {
        const std::size_t taken = std::min(left, kMd5BlockSize - filled);
        std::memcpy(context->buffer + filled, next, taken);
        if (filled + taken == kMd5BlockSize) {
            kvl_md5_transform(context->state, context->buffer);
        }
        next += taken;
        left -= taken;
    }
}

void kvl_md5_final(kvl_md5_context* context) {
    static constexpr std::array<std::uint8_t, kMd5BlockSize> kPadding{0x80};
    const std::uint64_t bits = bit_count(*context);
    // At least one byte, and as many as leave just the room for the bit count in a block.
    const std::size_t padding = kMd5BlockSize - (buffered(*context) + sizeof(bits)) % kMd5BlockSize;
    kvl_md5_update(context, kPadding.data(), static_cast<std::uint32_t>(padding));
    kvl_md5_update(context, &bits, sizeof(bits));
    std::memcpy(context->digest, context->state, sizeof(context->digest));
}

void kvl_md5(const void* bytes, std::uint32_t length, std::uint8_t digest[kvl::kMd5DigestSize]) {
    if (bytes == nullptr || digest == nullptr) {
        return;
    }
    kvl_md5_context context;
    kvl_md5_init(&context);
    kvl_md5_update(&context, bytes, length);
    kvl_md5_final(&context);
    std::memcpy(digest, context.digest, sizeof(context.digest));
    // The buffer still holds the end of the message, which may be a password.
    kvl_crt_memzero(&context, sizeof(context));
}

void kvl_md5_hex(const void* bytes, std::uint32_t length, char text[kvl::kMd5HexSize]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (text == nullptr) {
        return;
    }
    if (bytes != nullptr) {
        std::uint8_t digest[kvl::kMd5DigestSize];
        kvl_md5(bytes, length, digest);
        for (const std::uint8_t byte : digest) {
            *text++ = kDigits[byte / 16];
            *text++ = kDigits[byte % 16];
        }
    }
    *text = '\0';
}
