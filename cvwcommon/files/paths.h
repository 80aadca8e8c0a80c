#pragma once

// Paths come in two forms. The Windows folder, the columns of the configuration lines and what is
// made of them are in the ANSI code page. The temp folder, the module's path, the common folders
// and cabinet members are UTF-8 where uses_wide_strings() holds.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quords {

constexpr std::size_t kPathSize = 260;  // With the terminating NUL.
using PathBuffer = std::array<char, kPathSize>;

constexpr bool fits_path(std::string_view path) {
    return path.size() < kPathSize;
}

// The conversions give nothing for an ill-formed path and for one that does not fit kPathSize.
std::optional<std::wstring> utf8_to_wide(const std::string& path);
std::optional<std::string> wide_to_utf8(const wchar_t* path);
std::optional<std::wstring> ansi_to_wide(const std::string& path);
std::optional<std::string> ansi_to_utf8(const std::string& path);
// From UTF-8 where uses_wide_strings() holds, and from ANSI elsewhere.
std::optional<std::wstring> to_wide_path(const std::string& path);

// Writes the parent of the system folder and gives its length; 0 on failure. Unlike
// GetWindowsDirectory it never names a user's own folder on a Terminal Server.
std::uint32_t qzks_GetWindowsDirectory(std::span<char> buffer);

// Neither ends with a backslash. Empty on failure.
std::string windows_folder();
std::string system_folder();

// <Windows folder>\<relative>[\<name>], joined as they are. Empty when the Windows folder is
// unknown, so that no file operation can act on some other place.
std::string windows_path(std::string_view relative);
std::string windows_path(std::string_view relative, std::string_view name);

// Climbs `base` for each leading "..\" of `relative` and takes these, and each leading ".\", off
// `relative`. False, with `relative` unchanged, when it would climb above the drive.
bool qzks_ResolveTargetPath(std::string& base, std::string_view& relative);

// The full path of a line's folder. A folder that climbs too far is appended whole to what is left
// of the Windows folder. Empty when the Windows folder is unknown.
std::string resolve_line_folder(std::string_view folder);

// What stands behind the last backslash; the whole text when there is none.
std::string_view qzks_PathFileName(std::string_view path);

// In lower case and with its dot; empty when there is no dot.
std::string lower_extension(std::string_view path);

// Appends "/" to a path that is not empty and ends in neither kind of slash.
void qzks_AddTrailingSlash(std::string& path);

}  // namespace quords
