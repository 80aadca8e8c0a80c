#pragma once

// ANSI texts as UTF-16, in a buffer of the caller.

#include <cstddef>
#include <span>
#include <string_view>

namespace quords {

// Zeroes the buffer and widens as many bytes as fit, without a code page. Gives their number.
std::size_t WidenAnsiString(std::string_view text, std::span<wchar_t> buffer);

// These convert from the ANSI code page. A text that cannot be converted or does not fit with its
// NUL gives the empty text. False only for a buffer without room.
bool qzks_AnsiToWide(const char* text, std::span<wchar_t> buffer);
bool qzks_AnsiToWideN(const char* text, int length, std::span<wchar_t> buffer);

}  // namespace quords
