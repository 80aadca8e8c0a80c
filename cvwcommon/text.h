#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quords {

// A number as atoi reads it: blanks, a sign, digits up to the first other character. It wraps at 32
// bits, so a mask may have its top bit set.
std::uint32_t leading_number(std::string_view text);

// The same as atol reads it where a long has 32 bits: a number beyond that range stops at its
// limit.
std::int32_t limited_number(std::string_view text);

// The pieces between the separators; at least one.
std::vector<std::string_view> split(std::string_view text, char separator);

// The entries of a multi-string, up to the first empty one or the end of the data.
std::vector<std::string_view> split_multi_string(std::string_view data);

// These change ASCII letters only.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// These keep the destination NUL-terminated and cut what does not fit.
void qzks_StrCopyBounded(std::span<char> destination, std::string_view source);
void qzks_StrAppendBounded(std::span<char> destination, std::string_view source);

// Appends "/", under the same bound, to a path that is not empty and does not end with one.
void qzks_AppendSlash(std::span<char> path);

}  // namespace quords
