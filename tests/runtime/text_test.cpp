/*
 * Checks the runtime's own versions of C library functions: heap, byte copies, comparisons,
 * searches, character tables, number reading and rounding. Expected results come from fixed
 * tables, from a plain byte loop or from the host's C library. Where the functions work on whole
 * words or blocks, the tests sweep over lengths, distances and alignments, since a slip there may
 * show at just one of them.
 */
#include "runtime/text/text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cfenv>
#include <cmath>
#include <string>

#include "runtime/arithmetic.h"
#include "runtime/bytes.h"
#include "runtime/heap.h"
#include "runtime/scope_guard.h"
#include "runtime/text/characters.h"
#include "runtime/text/text_to_integer.h"

namespace {

TEST(Heap, RefusesWhatCannotExistAndKeepsContentsWhenResizing) {
    EXPECT_EQ(kvl_crt_calloc(SIZE_MAX / 2 + 2, 2), nullptr) << "the product wraps to 2";
    EXPECT_EQ(kvl_crt_realloc(nullptr, 0), nullptr);
    kvl_crt_free(nullptr);

    auto* block = static_cast<char*>(kvl_crt_realloc(nullptr, 4));
    kvl_crt_strcpy(block, "abc");
    // A resize that fails must leave the old block valid, which is why its result does not replace
    // `block`; the next resize still starts from "abc".
    EXPECT_EQ(kvl_crt_realloc(block, SIZE_MAX / 2), nullptr);
    block = static_cast<char*>(kvl_crt_realloc(block, 1 << 20));
    EXPECT_STREQ(block, "abc");
    kvl_crt_memset(block, 0xFF, 1 << 20);
    // Size 0 frees the block and returns nullptr, so `block` must not be used from here on.
    EXPECT_EQ(kvl_crt_realloc(block, 0), nullptr);

    // The second round may be given the memory that the first filled with 0xFF, so the zeros have
    // to come from the allocation itself.
    for (int round = 0; round < 2; ++round) {
        const auto cleared = kvl::allocate_array<char>(100);
        EXPECT_EQ(std::count(cleared.get(), cleared.get() + 100, 0), 100);
        kvl_crt_memset(cleared.get(), 0xFF, 100);
    }
}

TEST(Bytes, OverlappingCopiesRunInTheirOwnDirections) {
    // Copies four bytes within a fresh "abcdef" and returns the whole text, so bytes outside the
    // target are checked too.
    const auto after = [](auto copy, int target, int source) {
        std::string text = "abcdef";
        EXPECT_EQ(copy(&text[target], &text[source], 4), &text[target]);
        return text;
    };
    EXPECT_EQ(after(kvl_memmove, 2, 0), "ababcd");
    EXPECT_EQ(after(kvl_memmove, 0, 2), "cdefef");
    // Unlike memmove, this copy reads what it has just written: 'a' and 'b' land at 2 and 3 and
    // are then copied on to 4 and 5. Callers can use that to repeat a pattern.
    EXPECT_EQ(after(kvl_memcpy, 2, 0), "ababab");
    EXPECT_EQ(after(kvl_memcpy, 0, 2), "cdefef");

    std::string secret = "secret";
    // The 's' and the 't' on either side must survive, which pins both ends of the range.
    kvl_crt_memzero(&secret[1], 4);
    EXPECT_EQ(secret, std::string("s\0\0\0\0t", 6));
}

// Such a copy goes in blocks that double, so every distance meets every length of the last block.
TEST(Bytes, ForwardCopyOntoItsOwnTailActsAsOneByteAtATime) {
    for (std::size_t distance = 0; distance < 40; ++distance) {
        // From `size == distance` on, the source reaches at least up to the target. The longest
        // copy ends at 39 + 139 = 178, so the rest of the 200 bytes shows a write that goes too
        // far.
        for (std::size_t size = distance; size < 140; ++size) {
            std::string text(200, '\0');
            for (std::size_t at = 0; at < text.size(); ++at) {
                // Bytes repeat only every 90 places, so a piece copied from a nearby wrong place
                // differs.
                text[at] = static_cast<char>('!' + at % 90);
            }
            std::string expected = text;
            for (std::size_t at = 0; at < size; ++at) {
                // Must run upwards one byte at a time, because later steps read bytes that earlier
                // ones wrote.
                expected[distance + at] = expected[at];
            }
            EXPECT_EQ(kvl_memcpy(&text[distance], text.data(), size), &text[distance]);
            ASSERT_EQ(text, expected) << "distance " << distance << ", size " << size;
        }
    }
}

// The comparisons work on words and blocks, so the difference is put at every place in them.
TEST(Text, ComparisonsGiveTheUnsignedDifferenceAtEveryPositionAndAlignment) {
    constexpr std::size_t kLength = 70;
    // One counter holds both offsets: 21 puts `a` at 21 % 9 = 3 and `b` at 21 / 9 = 2. Offsets run
    // from 0 to 8, past a whole word of eight bytes.
    for (std::size_t shift = 0; shift < 9 * 9; ++shift) {
        for (std::size_t at = 0; at < kLength; ++at) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << ", difference at " << at);
            // 88 is a multiple of 8, so both rows start aligned. An offset of 8 and 70 characters
            // leave 10 zeros behind, which end the texts.
            alignas(8) std::array<std::array<char, 88>, 2> buffers{};
            char* a = static_cast<char*>(kvl_memset(&buffers[0][shift % 9], 'x', kLength));
            char* b = static_cast<char*>(kvl_memset(&buffers[1][shift / 9], 'x', kLength));
            // As unsigned bytes these differ by 0xF0 - 0x05 = 0xEB. Signed ones would give -16 - 5
            // = -21 and turn the order around.
            a[at] = '\xF0';
            b[at] = '\x05';
            ASSERT_EQ(kvl_crt_memcmp(a, b, kLength), 0xEB);
            // A length of `at + 1` just takes in the difference, and a length of `at` just leaves
            // it out.
            ASSERT_EQ(kvl_memcmp(b, a, at + 1), -0xEB);
            ASSERT_EQ(kvl_crt_memcmp(a, b, at), 0);
            ASSERT_EQ(kvl_crt_strcmp(a, b), 0xEB);
            ASSERT_EQ(kvl_crt_strncmp(b, a, at + 1), -0xEB);
            ASSERT_EQ(kvl_crt_strncmp(a, b, at), 0);

            b[at] = '\0';
            ASSERT_EQ(kvl_crt_strcmp(a, b), 0xF0);
            a[at] = '\0';
            a[kLength] = '!';
            ASSERT_EQ(kvl_crt_strcmp(a, b), 0) << "what follows the NUL does not count";
        }
    }
}

// Texts are compared a word at a time, and one that ends a page must not lead to a read of the
// next.
TEST(Text, ComparisonsReadNothingBehindTextsThatEndPages) {
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kLongest = 24;
    // Reserves four pages, of which only 0 and 2 are committed below. Pages 1 and 3 stay
    // inaccessible, so a read past either text faults at once.
    auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 4 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(pages, nullptr);
    const kvl::ScopeGuard release([pages] { VirtualFree(pages, 0, MEM_RELEASE); });
    ASSERT_NE(VirtualAlloc(pages, kPage, MEM_COMMIT, PAGE_READWRITE), nullptr);
    ASSERT_NE(VirtualAlloc(pages + 2 * kPage, kPage, MEM_COMMIT, PAGE_READWRITE), nullptr);
    // Puts the NUL into the last byte of the page and the text right before it, so each length
    // also gives the text another alignment.
    const auto text_ending_page = [&](std::size_t page, std::size_t length) {
        char* end = pages + (page + 1) * kPage - 1;
        *end = '\0';
        return static_cast<char*>(kvl_memset(end - length, 'x', length));
    };
    for (std::size_t left = 0; left <= kLongest; ++left) {
        for (std::size_t right = 0; right <= kLongest; ++right) {
            SCOPED_TRACE(testing::Message() << "lengths " << left << " and " << right);
            const char* a = text_ending_page(0, left);
            const char* b = text_ending_page(2, right);
            // Where the shorter text ends, its NUL meets an 'x' of the longer one, so the result
            // is the full value of 'x'.
            const int expected = left == right ? 0 : left < right ? -'x' : 'x';
            ASSERT_EQ(kvl_crt_strcmp(a, b), expected);
            // Without a useful bound only the NUL can stop the comparison.
            ASSERT_EQ(kvl_crt_strncmp(a, b, SIZE_MAX), expected);
        }
    }
}

TEST(Text, BoundedCopiesAndSearchesKeepTheirContracts) {
    char buffer[8] = "1234567";
    // The bound of 5 is filled up with NULs after "ab", while "67" behind it stays. Building the
    // string with a length of 7 makes those NULs part of the comparison.
    EXPECT_EQ(std::string(kvl_crt_strncpy(buffer, "ab", 5), 7), std::string("ab\0\0\0"
                                                                            "67",
                                                                            7));
    EXPECT_STREQ(kvl_crt_strncat(buffer, "xyz", 0), "ab");
    // kvl_crt_strncat has to add a NUL after its two characters, or the "!" would not land right
    // behind them.
    EXPECT_STREQ(kvl_crt_strcat(kvl_crt_strncat(buffer, "xyz", 2), "!"), "abxy!");
    EXPECT_EQ(kvl_crt_strlen(buffer), 5U);

    EXPECT_EQ(kvl_strcasecmp("Ab\xC1", "aB\xE1"), 0);
    // '_' lies between the upper and lower case letters, so the sign tells the folding: to lower
    // case gives 97 - 95 = 2, to upper case would give 65 - 95 = -30.
    EXPECT_EQ(kvl_strcasecmp("A", "_"), 'a' - '_');
    EXPECT_EQ(kvl_strncasecmp("abX", "ABy", 2), 0);
    EXPECT_EQ(kvl_strncasecmp("abX", "ABy", 3), -1);

    // An index of -1 stands for not found. "aaab" needs a fresh start at 1 after "aa" has matched
    // at 0. The last two pairs differ by 0x20 as letter cases do, yet the search does not fold
    // them, although kvl_strcasecmp above folds 0xC1.
    const struct {
        const char* hay;
        const char* needle;
        int exact;
        int any_case;
    } searches[] = {
        {"", "", 0, 0},           {"", "a", -1, -1},     {"abc", "", 0, 0},
        {"aaab", "aab", 1, 1},    {"xABab", "ab", 3, 1}, {"ab", "abc", -1, -1},
        {"\xC1", "\xE1", -1, -1}, {"[", "{", -1, -1},
    };
    for (const auto& [hay, needle, exact, any_case] : searches) {
        SCOPED_TRACE(testing::Message() << needle << " in " << hay);
        EXPECT_EQ(kvl_strstr(hay, needle), exact < 0 ? nullptr : hay + exact);
        EXPECT_EQ(kvl_strcasestr(hay, needle), any_case < 0 ? nullptr : hay + any_case);
    }
}

TEST(Text, CharacterTablesAgreeWithTheCLocale) {
    for (int c = 0; c < 0x80; ++c) {
        SCOPED_TRACE(c);
        // The <cctype> functions promise only some nonzero value, so each answer is turned into
        // its fixed bit.
        const auto bit = [](int holds, int value) { return holds != 0 ? value : 0; };
        const int classes = bit(isupper(c), 0x01) | bit(islower(c), 0x02) | bit(isdigit(c), 0x04) |
                            bit(isspace(c), 0x08) | bit(ispunct(c), 0x10) | bit(iscntrl(c), 0x20) |
                            bit(c == ' ', 0x40) | bit(isxdigit(c), 0x80);
        EXPECT_EQ(kvl_ctype[c], classes);
        EXPECT_EQ(kvl_ctype[c + 0x80], 0);
        EXPECT_EQ(kvl_casefold[c], tolower(c));
        EXPECT_EQ(kvl_casefold[c + 0x80], tolower(c) + 0x80);
        const char text[] = {static_cast<char>(c), '\0'};
        // 100 lies above every digit of base 36, so comparing a digit with the base also rejects
        // characters that are none.
        EXPECT_EQ(kvl::digit_value(text[0]), isalnum(c) ? strtol(text, nullptr, 36) : 100);
    }
}

TEST(TextToInteger, StrictReadingReportsWhatWentWrong) {
    // Shows whether the value was written: invalid input leaves it alone, whereas an overflow
    // still stores something.
    constexpr std::uint32_t kUntouched = 77777;
    constexpr int kInvalid = 22;
    constexpr int kOverflow = 34;
    // Reading stops at the first character that does not fit, so "0178" is octal 17 = 15. In base
    // 16 the 'b' of "0b1" is a digit, which gives 0xB1. 42949672961 is 10 * 2^32 + 1, so its low
    // word 1 is negated to 0xFFFFFFFF.
    const struct {
        const char* text;
        int base;
        int result;
        std::uint32_t value;
    } cases[] = {
        {" \t-0x10", 0, 0, 0xFFFFFFF0},
        {"+12abc", 10, 0, 12},
        {"0B101", 0, 0, 5},
        {"0b102", 2, 0, 2},
        {"0b1", 16, 0, 0xB1},
        {"0x1", 10, 0, 0},
        {"0178", 0, 0, 15},
        {"09", 0, 0, 0},
        {"zZ_", 36, 0, 36 * 36 - 1},
        {"4294967295", 10, 0, 0xFFFFFFFF},
        {"4294967296", 10, kOverflow, 0},
        {"-42949672961", 10, kOverflow, 0xFFFFFFFF},
        {"", 10, kInvalid, kUntouched},
        {"0x", 16, kInvalid, kUntouched},
        {"--1", 10, kInvalid, kUntouched},
        {"1", 37, kInvalid, kUntouched},
        {"0", 1, kInvalid, kUntouched},
    };
    for (const auto& [text, base, result, expected] : cases) {
        SCOPED_TRACE(text);
        std::uint32_t value = kUntouched;
        EXPECT_EQ(kvl_crt_strtou32(text, base, &value), result);
        EXPECT_EQ(value, expected);
    }
}

TEST(TextToInteger, CStyleReadingSaysWhereItStopped) {
    // `length` is where reading stopped, and 0 when no digit was found, even after a space, a sign
    // or "0x". Here "0b" is no prefix, unlike in the strict reading. Too large a number gives
    // 0xFFFFFFFF, which the signed function returns as -1, or as 1 after a minus.
    const struct {
        const char* text;
        int base;
        std::uint32_t as_unsigned;
        std::int32_t as_signed;
        int length;
    } cases[] = {
        {" -0X1fg", 0, 0xFFFFFFE1, -31, 6},
        {"0178", 0, 15, 15, 3},
        {"0b1", 0, 0, 0, 1},
        {" 0x", 0, 0, 0, 0},
        {" -x", 10, 0, 0, 0},
        {"2147483648", 10, 0x80000000, INT32_MIN, 10},
        {"99999999999 ", 10, 0xFFFFFFFF, -1, 11},
        {"-99999999999", 10, 0xFFFFFFFF, 1, 12},
    };
    for (const auto& [text, base, as_unsigned, as_signed, length] : cases) {
        SCOPED_TRACE(text);
        const char* end = nullptr;
        EXPECT_EQ(kvl_crt_strtoul(text, &end, base), as_unsigned);
        // Clears `end`, so the signed call has to set it again by itself.
        EXPECT_EQ(std::exchange(end, nullptr), text + length);
        EXPECT_EQ(kvl_crt_strtol(text, &end, base), as_signed);
        EXPECT_EQ(end, text + length);
    }
}

TEST(Arithmetic, RoundingFollowsTheProcessorsMode) {
    // A tie goes to the even neighbour: 2.5 to 2 and -3.5 to -4.
    EXPECT_EQ(kvl_rint(2.5), 2);
    EXPECT_EQ(kvl_rint(-3.5), -4);
    EXPECT_EQ(kvl_rint(1e300), 1e300);
    EXPECT_TRUE(std::isnan(kvl_rint(NAN)));

    std::fesetround(FE_UPWARD);
    EXPECT_EQ(kvl_rint(2.1), 3);
    EXPECT_EQ(kvl_rint(-2.9), -2);
    // The mode belongs to the thread and would leak into later tests. The checks above are
    // EXPECTs, so a failed one still gets here.
    std::fesetround(FE_TONEAREST);
}

}  // namespace
