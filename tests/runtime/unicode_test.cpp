/*
 * Checks the conversions between UTF-8, UTF-16 and UTF-32 and the test for legal UTF-8. The
 * converters share one shape: they move a source and a target pointer forward and return a status,
 * which `run` gathers into one comparable Outcome. Windows' own converter serves as the reference
 * for valid text and for legality, while failures are compared with written-out results.
 */
#include "runtime/text/unicode.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

using kvl::Conversion;
using kvl::kLenient;
using kvl::kStrict;

// The result, the number of source units that were taken, and what was written.
template <class To>
using Outcome = std::tuple<Conversion, std::size_t, std::basic_string<To>>;

// Both character types are deduced from `convert` alone; type_identity_t keeps `source` out of it,
// so plain literals can be passed. `room` is counted in target units.
template <class From, class To>
Outcome<To> run(Conversion (*convert)(const From**, const From*, To**, To*, int),
                std::type_identity_t<std::basic_string_view<From>> source, int flags = kStrict,
                std::size_t room = 16) {
    std::basic_string<To> target(room, To{});
    const From* read = source.data();
    To* written = target.data();
    const Conversion result = convert(&read, read + source.size(), &written, written + room, flags);
    return {result, std::size_t(read - source.data()), {target.data(), written}};
}

// Converts into exactly the room that the expected text takes.
template <class Convert, class Source, class Target>
bool converts(Convert convert, const Source& source, const Target& expected) {
    // Room for exactly the expected text also shows that a converter does not ask for more than it
    // writes.
    return run(convert, source, kStrict, expected.size()) ==
           std::tuple(Conversion::Ok, source.size(), expected);
}

TEST(Unicode, EveryScalarValueConvertsAsWindowsDoesIt) {
    std::u32string utf32;
    // Jumps from 0xD7FF to 0xE000, since surrogates are no scalar values.
    for (char32_t value = 0; value <= 0x10FFFF; value = value == 0xD7FF ? 0xE000 : value + 1) {
        utf32 += value;
    }
    std::wstring utf16;
    for (const char32_t value : utf32) {
        if (value > 0xFFFF) {
            // 0xD7C0 is 0xD800 less 0x10000 / 0x400. For 0x1F600 this gives 0xD7C0 + 0x7D =
            // 0xD83D, and the low half is 0xDC00 + 0x200 = 0xDE00.
            utf16 += static_cast<wchar_t>(0xD7C0 + value / 0x400);
        }
        utf16 += static_cast<wchar_t>(value > 0xFFFF ? 0xDC00 + value % 0x400 : value);
    }
    std::string utf8(4 * utf32.size(), '\0');
    utf8.resize(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), int(utf16.size()),
                                    utf8.data(), int(utf8.size()), nullptr, nullptr));

    EXPECT_TRUE(converts(kvl_utf8_to_utf16, utf8, utf16));
    EXPECT_TRUE(converts(kvl_utf8_to_utf32, utf8, utf32));
    EXPECT_TRUE(converts(kvl_utf16_to_utf8, utf16, utf8));
    EXPECT_TRUE(converts(kvl_utf16_to_utf32, utf16, utf32));
    EXPECT_TRUE(converts(kvl_utf32_to_utf16, utf32, utf16));
}

// The first two bytes decide all but whether the rest are continuation bytes.
TEST(Unicode, ASequenceIsLegalExactlyWhenWindowsReadsItAsOneCharacter) {
    for (int start = 0; start <= 0xFFFF; ++start) {
        for (const char rest : {'\x7F', '\x80', '\xBF', '\xC0'}) {
            const char bytes[] = {char(start >> 8), char(start), rest, '\x80'};
            for (int length = 1; length <= 4; ++length) {
                wchar_t units[4];
                const int count =
                    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, length, units, 4);
                // Two units can also be two characters, such as "ab"; only a leading high
                // surrogate makes them one.
                const bool legal = count == 1 || (count == 2 && IS_HIGH_SURROGATE(units[0]));
                ASSERT_EQ(kvl_utf8_is_legal(bytes, length), legal)
                    << std::hex << start << ", length " << length;
            }
        }
    }
    const char* euro = "\xE2\x82\xAC!";
    EXPECT_FALSE(kvl_utf8_is_legal(euro, 0));
    EXPECT_FALSE(kvl_utf8_is_legal_sequence(euro, euro + 2));
    // Just the first sequence is judged, so the '!' behind it does not matter.
    EXPECT_TRUE(kvl_utf8_is_legal_sequence(euro, euro + 4));
}

TEST(Unicode, AFailureStopsAtTheStartOfItsSequence) {
    using Wide = Outcome<wchar_t>;
    using Narrow = Outcome<char>;
    // Spelled as numbers, so a renumbered enumerator fails here.
    constexpr auto kOk = Conversion{0};
    constexpr auto kFull = Conversion{84};
    constexpr auto kTruncated = Conversion{226};
    constexpr auto kIllFormed = Conversion{227};

    EXPECT_EQ(run(kvl_utf8_to_utf16, "", kStrict, 0), Wide(kOk, 0, L""));
    for (const int flags : {kStrict, kLenient}) {
        for (const char* text : {"a\xED\xA0\x80", "a\xC0\x80", "a\x80", "a\xF4\x90\x80\x80",
                                 "a\xF8\x88\x80\x80\x80"}) {
            // The 'a' fills the only unit of room, so the bad sequence must be noticed before the
            // lack of room.
            EXPECT_EQ(run(kvl_utf8_to_utf16, text, flags, 1), Wide(kIllFormed, 1, L"a")) << text;
        }
        // The length that the first byte announces is checked before the bytes that follow: 0xE2
        // wants three, so "\xE2!" is truncated and not ill-formed.
        for (const char* text : {"a\xE2\x82", "a\xE2!", "a\xFF\x80\x80\x80\x80"}) {
            EXPECT_EQ(run(kvl_utf8_to_utf16, text, flags), Wide(kTruncated, 1, L"a")) << text;
        }
        EXPECT_EQ(run(kvl_utf16_to_utf8, L"a\xD800", flags), Narrow(kTruncated, 1, "a"));
    }
    // One unit is left but the character needs two, so no half of the pair is written and the
    // source stays in front of it.
    EXPECT_EQ(run(kvl_utf8_to_utf16, "a\xF0\x9F\x98\x80", kStrict, 2), Wide(kFull, 1, L"a"));
    EXPECT_EQ(run(kvl_utf16_to_utf8, L"a\xD83D\xDE00", kStrict, 4), Narrow(kFull, 1, "a"));
    EXPECT_EQ(run(kvl_utf8_to_utf32, "ab", kStrict, 1), Outcome<char32_t>(kFull, 1, U"a"));

    EXPECT_EQ(run(kvl_utf16_to_utf8, L"\xD800!"), Narrow(kIllFormed, 0, ""));
    EXPECT_EQ(run(kvl_utf16_to_utf8, L"a\xDC00"), Narrow(kIllFormed, 1, "a"));
    // With these flags each lone surrogate becomes three bytes of its own.
    EXPECT_EQ(run(kvl_utf16_to_utf8, L"\xD800!\xDC00", 7),
              Narrow(kOk, 3, "\xED\xA0\x80!\xED\xB0\x80"));

    EXPECT_EQ(run(kvl_utf32_to_utf16, U"a\xD800!"), Wide(kIllFormed, 1, L"a"));
    // Unlike a surrogate, a value above 0x10FFFF does not end the strict conversion: it is left
    // out, the '!' still follows, and the status reports it at the end.
    EXPECT_EQ(run(kvl_utf32_to_utf16, U"a\x110000!"), Wide(kIllFormed, 3, L"a!"));
    EXPECT_EQ(run(kvl_utf32_to_utf16, U"\xD800\x110000", kLenient), Wide(kOk, 2, L"\xFFFD\xFFFD"));
    EXPECT_EQ(run(kvl_utf32_to_utf16, U"a\x10000", kStrict, 2), Wide(kFull, 1, L"a"));
}

}  // namespace
