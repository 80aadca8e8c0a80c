#include "cvwcommon/text.h"

#include <algorithm>

#include "runtime/text/characters.h"

namespace quords {
namespace {

std::string shift_letters(std::string_view text, kvl::CharacterClass letters, int distance) {
    std::string shifted(text);
    for (char& c : shifted) {
        if (kvl::has_class(c, letters)) {
            c = static_cast<char>(c + distance);
        }
    }
    return shifted;
}

std::size_t text_length(std::span<const char> buffer) {
    return static_cast<std::size_t>(std::find(buffer.begin(), buffer.end(), '\0') - buffer.begin());
}

struct NumberText {
    bool negative = false;
    std::string_view digits;
};

// The sign and the digits of a number after leading blanks.
NumberText number_text(std::string_view text) {
    while (!text.empty() && kvl::has_class(text[0], kvl::kWhiteSpace)) {
        text.remove_prefix(1);
    }
    NumberText number{.negative = text.starts_with('-')};
    if (number.negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::size_t length = 0;
    while (length < text.size() && kvl::has_class(text[length], kvl::kDecimalDigit)) {
        ++length;
    }
    number.digits = text.substr(0, length);
    return number;
}

}  // namespace

std::uint32_t leading_number(std::string_view text) {
    const auto [negative, digits] = number_text(text);
    std::uint32_t number = 0;
    for (const char digit : digits) {
        number = number * 10 + kvl::digit_value(digit);
    }
    return negative ? 0 - number : number;
}

std::int32_t limited_number(std::string_view text) {
    const auto [negative, digits] = number_text(text);
    const std::int64_t limit = std::int64_t{INT32_MAX} + (negative ? 1 : 0);
    std::int64_t number = 0;
    for (const char digit : digits) {
        number = std::min(number * 10 + kvl::digit_value(digit), limit);
    }
    return static_cast<std::int32_t>(negative ? -number : number);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t end = 0; (end = text.find(separator)) != std::string_view::npos;) {
        pieces.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    pieces.push_back(text);
    return pieces;
}

std::vector<std::string_view> split_multi_string(std::string_view data) {
    auto entries = split(data, '\0');
    entries.erase(std::find(entries.begin(), entries.end(), ""), entries.end());
    return entries;
}

std::string to_lower(std::string_view text) {
    return shift_letters(text, kvl::kUpperCase, 'a' - 'A');
}

std::string to_upper(std::string_view text) {
    return shift_letters(text, kvl::kLowerCase, 'A' - 'a');
}

void qzks_StrCopyBounded(std::span<char> destination, std::string_view source) {
    if (!destination.empty()) {
        destination[source.copy(destination.data(), destination.size() - 1)] = '\0';
    }
}

void qzks_StrAppendBounded(std::span<char> destination, std::string_view source) {
    qzks_StrCopyBounded(destination.subspan(text_length(destination)), source);
}

void qzks_AppendSlash(std::span<char> path) {
    const std::size_t length = text_length(path);
    if (length > 0 && path[length - 1] != '/') {
        qzks_StrAppendBounded(path, "/");
    }
}

}  // namespace quords
