#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

namespace kvl {

// A UTF-16 unit: wchar_t on Windows, so that converted text goes to its functions without a cast.
using Utf16 = std::conditional_t<sizeof(wchar_t) == 2, wchar_t, char16_t>;

enum class Conversion { Ok = 0, TargetFull = 84, SourceTruncated = 226, IllFormed = 227 };

// Lenient conversion lets lone surrogates through, or writes U+FFFD where the target cannot hold
// the value. Ill-formed UTF-8 is refused in both modes. Any flags but 0 mean lenient.
inline constexpr int kStrict = 0;
inline constexpr int kLenient = 1;

// Strict conversion of a whole NUL-terminated text, with its NUL.
[[nodiscard]] Conversion to_utf16(const char* text, std::span<Utf16> target);
[[nodiscard]] Conversion to_utf8(const Utf16* text, std::span<char> target);

}  // namespace kvl

// Each conversion moves *source and *target past what it has converted. It stops at the first
// failure, with *source at the start of the sequence that was not converted.
kvl::Conversion kvl_utf8_to_utf16(const char** source, const char* source_end, kvl::Utf16** target,
                                  kvl::Utf16* target_end, int flags);
kvl::Conversion kvl_utf8_to_utf32(const char** source, const char* source_end, char32_t** target,
                                  char32_t* target_end, int flags);
kvl::Conversion kvl_utf16_to_utf8(const kvl::Utf16** source, const kvl::Utf16* source_end,
                                  char** target, char* target_end, int flags);
kvl::Conversion kvl_utf16_to_utf32(const kvl::Utf16** source, const kvl::Utf16* source_end,
                                   char32_t** target, char32_t* target_end, int flags);
// In strict mode a value above U+10FFFF is skipped: the conversion goes on, and ends as IllFormed.
kvl::Conversion kvl_utf32_to_utf16(const char32_t** source, const char32_t* source_end,
                                   kvl::Utf16** target, kvl::Utf16* target_end, int flags);

// Whether the `length` bytes are exactly one well-formed UTF-8 sequence.
bool kvl_utf8_is_legal(const char* sequence, std::size_t length);
// The same with the length that the lead byte claims, which must not pass `source_end`.
bool kvl_utf8_is_legal_sequence(const char* sequence, const char* source_end);
