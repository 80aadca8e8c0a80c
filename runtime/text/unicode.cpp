#include "runtime/text/unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>

namespace {

using kvl::Conversion;
using kvl::Utf16;

constexpr char32_t kFirstHighSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastLowSurrogate = 0xDFFF;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kFirstPaired = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr unsigned kSurrogateBits = 10;
constexpr char32_t kSurrogateMask = 0x3FF;

constexpr unsigned kContinuationBits = 6;
constexpr unsigned kContinuationMark = 0x80;
constexpr unsigned kContinuationMask = 0x3F;

// The forms of a UTF-8 sequence, by the number of continuation bytes.
struct Utf8Form {
    unsigned lead_mark;
    char32_t smallest;
};
constexpr std::array<Utf8Form, 4> kUtf8Forms{
    {{0x00, 0}, {0xC0, 0x80}, {0xE0, 0x800}, {0xF0, kFirstPaired}}};

// One character of the source and the number of units it takes there.
struct Character {
    Conversion result;
    char32_t value = 0;
    std::ptrdiff_t length = 0;
};

bool is_surrogate(char32_t value) {
    return value >= kFirstHighSurrogate && value <= kLastLowSurrogate;
}

bool is_low_surrogate(char32_t value) {
    return value >= kFirstLowSurrogate && value <= kLastLowSurrogate;
}

// The obsolete five- and six-byte leads keep their lengths, so that a source that ends early is
// called truncated before it is called ill-formed.
int claimed_length(char lead) {
    constexpr int kLongestClaim = 6;
    return std::clamp(std::countl_one(static_cast<std::uint8_t>(lead)), 1, kLongestClaim);
}

Character decode(const char* source, const char* end, int /*flags*/) {
    const int length = claimed_length(*source);
    if (length > end - source) {
        return {Conversion::SourceTruncated};
    }
    const auto continuations = static_cast<std::size_t>(length - 1);
    const auto lead = static_cast<std::uint8_t>(*source);
    if (continuations >= kUtf8Forms.size() || (lead & ~kContinuationMask) == kContinuationMark) {
        return {Conversion::IllFormed};
    }
    const Utf8Form& form = kUtf8Forms[continuations];
    char32_t value = lead ^ form.lead_mark;
    for (const char byte : std::span(source + 1, continuations)) {
        const unsigned bits = static_cast<std::uint8_t>(byte) ^ kContinuationMark;
        if (bits > kContinuationMask) {
            return {Conversion::IllFormed};
        }
        value = value << kContinuationBits | bits;
    }
    if (value < form.smallest || value > kLastCodePoint || is_surrogate(value)) {
        return {Conversion::IllFormed};
    }
    return {Conversion::Ok, value, length};
}

Character decode(const Utf16* source, const Utf16* end, int flags) {
    const char32_t first = source[0];
    if (!is_surrogate(first)) {
        return {Conversion::Ok, first, 1};
    }
    if (!is_low_surrogate(first)) {
        if (end - source < 2) {
            return {Conversion::SourceTruncated};
        }
        const char32_t second = source[1];
        if (is_low_surrogate(second)) {
            const char32_t offset =
                (first & kSurrogateMask) << kSurrogateBits | (second & kSurrogateMask);
            return {Conversion::Ok, kFirstPaired + offset, 2};
        }
    }
    return {flags == kvl::kStrict ? Conversion::IllFormed : Conversion::Ok, first, 1};
}

// Each encode takes a value up to kLastCodePoint. Without room it writes nothing and gives false.
bool encode(char32_t value, char*& target, const char* end) {
    std::size_t continuations = kUtf8Forms.size() - 1;
    while (value < kUtf8Forms[continuations].smallest) {
        --continuations;
    }
    if (end - target <= static_cast<std::ptrdiff_t>(continuations)) {
        return false;
    }
    for (std::size_t at = continuations; at > 0; --at) {
        target[at] = static_cast<char>(kContinuationMark | (value & kContinuationMask));
        value >>= kContinuationBits;
    }
    target[0] = static_cast<char>(kUtf8Forms[continuations].lead_mark | value);
    target += continuations + 1;
    return true;
}

bool encode(char32_t value, Utf16*& target, const Utf16* end) {
    const bool paired = value >= kFirstPaired;
    if (end - target < (paired ? 2 : 1)) {
        return false;
    }
    if (paired) {
        *target++ =
            static_cast<Utf16>(kFirstHighSurrogate + ((value - kFirstPaired) >> kSurrogateBits));
        value = kFirstLowSurrogate + (value & kSurrogateMask);
    }
    *target++ = static_cast<Utf16>(value);
    return true;
}

bool encode(char32_t value, char32_t*& target, const char32_t* end) {
    if (target >= end) {
        return false;
    }
    *target++ = value;
    return true;
}

template <class From, class To>
Conversion convert(const From*& source, const From* source_end, To*& target, const To* target_end,
                   int flags) {
    while (source < source_end) {
        const Character character = decode(source, source_end, flags);
        if (character.result != Conversion::Ok) {
            return character.result;
        }
        if (!encode(character.value, target, target_end)) {
            return Conversion::TargetFull;
        }
        source += character.length;
    }
    return Conversion::Ok;
}

template <class From, class To>
Conversion convert_text(const From* text, std::span<To> target) {
    const From* end = text + std::char_traits<From>::length(text) + 1;
    To* next = target.data();
    return convert(text, end, next, next + target.size(), kvl::kStrict);
}

}  // namespace

Conversion kvl::to_utf16(const char* text, std::span<Utf16> target) {
    return convert_text(text, target);
}

Conversion kvl::to_utf8(const Utf16* text, std::span<char> target) {
    return convert_text(text, target);
}

Conversion kvl_utf8_to_utf16(const char** source, const char* source_end, Utf16** target,
                             Utf16* target_end, int flags) {
    return convert(*source, source_end, *target, target_end, flags);
}

Conversion kvl_utf8_to_utf32(const char** source, const char* source_end, char32_t** target,
                             char32_t* target_end, int flags) {
    return convert(*source, source_end, *target, target_end, flags);
}

Conversion kvl_utf16_to_utf8(const Utf16** source, const Utf16* source_end, char** target,
                             char* target_end, int flags) {
    return convert(*source, source_end, *target, target_end, flags);
}

Conversion kvl_utf16_to_utf32(const Utf16** source, const Utf16* source_end, char32_t** target,
                              char32_t* target_end, int flags) {
    return convert(*source, source_end, *target, target_end, flags);
}

Conversion kvl_utf32_to_utf16(const char32_t** source, const char32_t* source_end, Utf16** target,
                              Utf16* target_end, int flags) {
    Conversion result = Conversion::Ok;
    for (; *source < source_end; ++*source) {
        if (*target >= target_end) {
            return Conversion::TargetFull;
        }
        const char32_t value = **source;
        const bool is_scalar = value <= kLastCodePoint && !is_surrogate(value);
        if (is_scalar || flags != kvl::kStrict) {
            if (!encode(is_scalar ? value : kReplacement, *target, target_end)) {
                return Conversion::TargetFull;
            }
        } else if (is_surrogate(value)) {
            return Conversion::IllFormed;
        } else {
            result = Conversion::IllFormed;
        }
    }
    return result;
}

bool kvl_utf8_is_legal(const char* sequence, std::size_t length) {
    return length != 0 && static_cast<std::size_t>(claimed_length(*sequence)) == length &&
           kvl_utf8_is_legal_sequence(sequence, sequence + length);
}

bool kvl_utf8_is_legal_sequence(const char* sequence, const char* source_end) {
    return sequence < source_end &&
           decode(sequence, source_end, kvl::kStrict).result == Conversion::Ok;
}
