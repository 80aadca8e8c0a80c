#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace quords {

// One argument of a format. It knows its own type, so no format can misread it.
struct FormatArg {
    FormatArg(const char* text) : value(std::string_view(text != nullptr ? text : "(null)")) {}
    FormatArg(std::string_view text) : value(text) {}
    FormatArg(const std::string& text) : value(std::string_view(text)) {}
    FormatArg(const wchar_t* text) : value(std::wstring_view(text != nullptr ? text : L"(null)")) {}
    FormatArg(const std::wstring& text) : value(std::wstring_view(text)) {}

    template <class Number>
    requires std::is_integral_v<Number> || std::is_enum_v<Number> FormatArg(Number number)
        : value(static_cast<std::uint32_t>(number)) {}

    std::variant<std::string_view, std::wstring_view, std::uint32_t> value;
};

using FormatArgs = std::initializer_list<FormatArg>;

// Builds a NUL-terminated text in the caller's buffer and cuts what does not fit. It never
// allocates, so it still works when memory has run out.
class TextWriter {
public:
    // The buffer must not be empty.
    explicit TextWriter(std::span<char> buffer) : buffer_(buffer) { buffer_[0] = '\0'; }

    TextWriter& append(std::string_view text);

    // Knows %s, %ws, %d, %u, %x and %%. Numbers have 32 bits, and wide texts become UTF-8. A
    // missing argument prints as "(null)" or 0.
    TextWriter& format(std::string_view pattern, FormatArgs args);

    [[nodiscard]] std::string_view text() const { return {buffer_.data(), length_}; }
    [[nodiscard]] bool was_cut() const { return was_cut_; }

private:
    void append_argument(char conversion, const FormatArg& arg);
    void append_wide(std::wstring_view text);
    void append_number(char conversion, std::uint32_t number);

    std::span<char> buffer_;
    std::size_t length_ = 0;
    bool was_cut_ = false;
};

}  // namespace quords
