#include "cvwcommon/diagnostics/format.h"

#include <array>
#include <charconv>

#include "runtime/text/unicode.h"

namespace quords {
namespace {

// Takes the conversion that follows a '%' off the pattern. 0 when there is none.
char take_conversion(std::string_view& pattern) {
    if (pattern.starts_with("ws")) {
        pattern.remove_prefix(1);
    }
    if (pattern.empty() || std::string_view("sdux%").find(pattern[0]) == std::string_view::npos) {
        return 0;
    }
    const char conversion = pattern[0];
    pattern.remove_prefix(1);
    return conversion;
}

}  // namespace

TextWriter& TextWriter::append(std::string_view text) {
    const std::size_t copied = text.copy(&buffer_[length_], buffer_.size() - 1 - length_);
    length_ += copied;
    buffer_[length_] = '\0';
    was_cut_ = was_cut_ || copied < text.size();
    return *this;
}

TextWriter& TextWriter::format(std::string_view pattern, FormatArgs args) {
    const FormatArg* next = args.begin();
    for (std::size_t mark = 0; (mark = pattern.find('%')) != std::string_view::npos;) {
        append(pattern.substr(0, mark));
        pattern.remove_prefix(mark + 1);
        const char conversion = take_conversion(pattern);
        if (conversion == 0 || conversion == '%') {
            append("%");
        } else if (next == args.end()) {
            append(conversion == 's' ? "(null)" : "0");
        } else {
            append_argument(conversion, *next++);
        }
    }
    return append(pattern);
}

void TextWriter::append_argument(char conversion, const FormatArg& arg) {
    if (const auto* text = std::get_if<std::string_view>(&arg.value)) {
        append(*text);
    } else if (const auto* wide = std::get_if<std::wstring_view>(&arg.value)) {
        append_wide(*wide);
    } else if (const auto* number = std::get_if<std::uint32_t>(&arg.value)) {
        append_number(conversion, *number);
    }
}

void TextWriter::append_wide(std::wstring_view text) {
    const wchar_t* source = text.data();
    char* target = &buffer_[length_];
    const auto result =
        kvl_utf16_to_utf8(&source, source + text.size(), &target, &buffer_.back(), kvl::kLenient);
    *target = '\0';
    length_ = static_cast<std::size_t>(target - buffer_.data());
    was_cut_ = was_cut_ || result != kvl::Conversion::Ok;
}

void TextWriter::append_number(char conversion, std::uint32_t number) {
    const std::int64_t value =
        conversion == 'd' ? std::int64_t{static_cast<std::int32_t>(number)} : number;
    std::array<char, sizeof("-2147483648")> digits{};
    const auto end =
        std::to_chars(digits.begin(), digits.end(), value, conversion == 'x' ? 16 : 10);
    append({digits.data(), end.ptr});
}

}  // namespace quords
