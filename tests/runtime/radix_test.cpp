/*
 * Checks how big integers turn into text and back in radixes 2 to 64, first through mp_read_radix
 * and mp_toradix and then through the function table that kvl::math_descriptor returns. The first
 * test runs tables of text, radix and value, then takes one large number through every radix and
 * back. The second keeps a single number from init to deinit, so several of its steps rely on the
 * value that an earlier one left.
 */
#include "runtime/crypto/radix.h"

#include <gmock/gmock.h>

#include <array>
#include <string>

#include "runtime/crypto/math_descriptor.h"
#include "tests/support/replace.h"

namespace {

// Owns its digits from mp_init_i64 to mp_clear. A copy would share them and clear them twice, so
// copying is deleted.
struct Number : mp_int {
    explicit Number(std::int64_t value = 0) : mp_int{} { EXPECT_EQ(mp_init_i64(this, value), 0); }
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;
    ~Number() { mp_clear(this); }
};

std::string text_of(const Number& number, int radix) {
    std::array<char, 512> text{};
    // Displaces the zeros, so the text ends only where mp_toradix itself puts a NUL.
    text.fill('?');
    EXPECT_EQ(mp_toradix(&number, text.data(), radix), 0);
    return text.data();
}

struct Case {
    const char* text;
    int radix;
    std::int64_t value;
};

TEST(Radix, ReadsAndWritesByTheAlphabetOfEachRadix) {
    constexpr Case kBothWays[] = {
        {"0", 10, 0},  {"A", 64, 0},  {"A", 32, 0},    {"-FF", 16, -255}, {"110", 2, 6},
        {"Z", 36, 35}, {"2", 32, 26}, {"BA", 32, 32},  {"/", 64, 63},     {"a", 64, 26},
        {"0", 64, 52}, {"a", 37, 36}, {"1+", 63, 125},
    };
    for (const auto& [text, radix, value] : kBothWays) {
        SCOPED_TRACE(testing::Message() << text << " in radix " << radix);
        // Starts from 99, so a read that stores nothing cannot pass for a zero.
        Number number(99);
        EXPECT_EQ(mp_read_radix(&number, text, radix), 0);
        EXPECT_EQ(mp_get_i64(&number), value);
        EXPECT_EQ(text_of(Number(value), radix), text);
    }

    // Reading ends at the first character that is no digit and keeps what it has: "129" in radix 8
    // gives 1 * 8 + 2 = 10.
    constexpr Case kOnlyRead[] = {
        {"ff", 16, 255},  {"y", 35, 34}, {"z", 36, 0}, {"b", 32, 1},  {"0B", 32, 0}, {"129", 8, 10},
        {"12 3", 10, 12}, {"+1", 10, 0}, {"-", 10, 0}, {"-0", 10, 0}, {"", 10, 0},
    };
    for (const auto& [text, radix, value] : kOnlyRead) {
        SCOPED_TRACE(testing::Message() << text << " in radix " << radix);
        Number number(99);
        EXPECT_EQ(mp_read_radix(&number, text, radix), 0);
        EXPECT_EQ(mp_get_i64(&number), value);
        EXPECT_EQ(number.sign, MP_ZPOS);
    }

    Number large;
    ASSERT_EQ(mp_2expt(&large, 200), 0);
    EXPECT_EQ(text_of(large, 10), "1606938044258990275541962092341162602522202993782792835301376");
    for (int radix = 2; radix <= 64; ++radix) {
        Number back;
        EXPECT_EQ(mp_read_radix(&back, text_of(large, radix).c_str(), radix), 0);
        EXPECT_EQ(mp_cmp(&back, &large), MP_EQ) << radix;
    }
}

TEST(Radix, TheMathDescriptorPassesEveryResultOn) {
    const kvl::MathDescriptor math = kvl::math_descriptor();
    void* number = nullptr;
    ASSERT_EQ(math.init(&number), CRYPT_OK);
    std::array<char, 16> text{};

    // With a caller's alphabet case matters, so the reading ends at the 'y'.
    EXPECT_EQ(math.read_radix_alphabet(number, "-YZyX", 3, "XYZ!"), 0);
    // Y counts 1 and Z counts 2, so the number is -(1 * 3 + 2).
    EXPECT_EQ(math.write_radix(number, text.data(), 10), 0);
    EXPECT_STREQ(text.data(), "-5");
    EXPECT_EQ(math.write_radix_alphabet(number, text.data(), 2, "oi"), 0);
    EXPECT_STREQ(text.data(), "-ioi");
    {
        const REPLACED(HeapAlloc) no_memory{test::returning(nullptr)};
        const REPLACED(HeapReAlloc) no_growth{test::returning(nullptr)};
        EXPECT_EQ(math.write_radix(number, text.data(), 10), 12);
        // 2000 decimal digits need over 6600 bits, so the number has to grow and meets the failing
        // heap.
        EXPECT_EQ(math.read_radix(number, std::string(2000, '7').c_str(), 10), 12);
    }
    for (const int radix : {-1, 1, 65}) {
        // The 9 shows that a refusal leaves 0 behind and not the old value.
        ASSERT_EQ(math.set_int(number, 9), CRYPT_OK);
        EXPECT_EQ(math.write_radix(number, text.data(), radix), 22);
        EXPECT_EQ(math.read_radix(number, "1", radix), 22);
        EXPECT_EQ(math.get_int(number), 0U);
    }
    // Four characters offer no digit for the value 4.
    EXPECT_EQ(math.read_radix_alphabet(number, "a", 5, "abcd"), 22);
    EXPECT_EQ(math.write_radix_alphabet(number, text.data(), 5, "abcd"), 22);
    math.deinit(number);
}

}  // namespace
