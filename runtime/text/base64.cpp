#include "runtime/text/base64.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::string_view kLineBreak = "\r\n";

constexpr unsigned kGroupBytes = 3;
constexpr unsigned kGroupCharacters = 4;
constexpr unsigned kGroupsPerLine = 17;
constexpr unsigned kCharacterBits = 6;
constexpr unsigned kCharacterMask = 0x3F;

constexpr std::uint8_t kSkip = 0xFF;

// The bits that each byte of a text stands for.
constexpr auto kValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kSkip);
    for (std::size_t value = 0; value < kAlphabet.size(); ++value) {
        values[static_cast<std::uint8_t>(kAlphabet[value])] = static_cast<std::uint8_t>(value);
    }
    values[kPad] = 0;
    return values;
}();

// Writes one to three bytes as four characters, and gives the end of those.
char* write_characters(const std::uint8_t* bytes, unsigned count, char* output) {
    std::uint32_t group = 0;
    for (unsigned at = 0; at < kGroupBytes; ++at) {
        group = group << 8 | (at < count ? bytes[at] : 0);
    }
    for (unsigned at = 0; at < kGroupCharacters; ++at) {
        const unsigned shift = kCharacterBits * (kGroupCharacters - 1 - at);
        *output++ = at <= count ? kAlphabet[group >> shift & kCharacterMask] : kPad;
    }
    return output;
}

// Writes the first `count` of the three bytes that the low 24 bits hold.
void write_bytes(std::uint32_t group, unsigned count, std::uint8_t* output) {
    for (unsigned at = 0; at < count; ++at) {
        output[at] = static_cast<std::uint8_t>(group >> 8 * (kGroupBytes - 1 - at));
    }
}

}  // namespace

std::uint64_t kvl_base64_encoded_length(std::uint32_t length) {
    const std::uint64_t groups = (std::uint64_t{length} + kGroupBytes - 1) / kGroupBytes;
    const std::uint64_t full_lines = length / kGroupBytes / kGroupsPerLine;
    return groups * kGroupCharacters + full_lines * kLineBreak.size();
}

bool kvl_base64_encode(const void* input, std::uint32_t length, char* output, std::uint32_t* size) {
    if (input == nullptr || output == nullptr || size == nullptr ||
        *size <= kvl_base64_encoded_length(length)) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(input);
    char* next = output;
    for (unsigned group = 1; group <= length / kGroupBytes; ++group, bytes += kGroupBytes) {
        next = write_characters(bytes, kGroupBytes, next);
        if (group % kGroupsPerLine == 0) {
            next = std::copy(kLineBreak.begin(), kLineBreak.end(), next);
        }
    }
    if (length % kGroupBytes != 0) {
        next = write_characters(bytes, length % kGroupBytes, next);
    }
    *next = '\0';
    *size = static_cast<std::uint32_t>(next - output);
    return true;
}

bool kvl_base64_decode(const char* text, std::uint32_t length, void* output, std::uint32_t* size) {
    if (text == nullptr || output == nullptr || size == nullptr) {
        return false;
    }
    std::uint32_t group = 0;
    std::uint32_t characters = 0;
    std::uint32_t written = 0;
    unsigned yield = kGroupBytes;  // each pad lowers it for good
    for (const char c : std::string_view(text, length)) {
        const std::uint8_t value = kValues[static_cast<std::uint8_t>(c)];
        if (value == kSkip) {
            continue;
        }
        if (c == kPad && --yield == 0) {
            return false;
        }
        group = group << kCharacterBits | value;
        if (++characters % kGroupCharacters == 0) {
            if (*size - written < yield) {
                return false;
            }
            write_bytes(group, yield, static_cast<std::uint8_t*>(output) + written);
            written += yield;
        }
    }
    if (characters % kGroupCharacters != 0) {
        return false;
    }
    *size = written;
    return true;
}
