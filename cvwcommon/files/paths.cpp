#include "cvwcommon/files/paths.h"

#include <windows.h>

#include "cvwcommon/os_class.h"
#include "cvwcommon/text.h"
#include "runtime/files/wide_path.h"
#include "runtime/text/unicode.h"

namespace quords {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool take_prefix(std::string_view& text, std::string_view prefix) {
    const bool found = text.starts_with(prefix);
    text.remove_prefix(found ? prefix.size() : 0);
    return found;
}

std::string_view read_system_folder(std::span<char> buffer) {
    const UINT length = GetSystemDirectoryA(buffer.data(), static_cast<UINT>(buffer.size()));
    return {buffer.data(), length < buffer.size() ? length : 0};
}

}  // namespace

std::optional<std::wstring> utf8_to_wide(const std::string& path) {
    const kvl::WidePath wide(path.c_str());
    return wide ? std::optional<std::wstring>(wide.c_str()) : std::nullopt;
}

std::optional<std::string> wide_to_utf8(const wchar_t* path) {
    PathBuffer utf8;
    if (kvl::to_utf8(path, utf8) != kvl::Conversion::Ok) {
        return std::nullopt;
    }
    return utf8.data();
}

std::optional<std::wstring> ansi_to_wide(const std::string& path) {
    std::array<wchar_t, kPathSize> wide;
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), wide.size()) == 0) {
        return std::nullopt;
    }
    return wide.data();
}

std::optional<std::string> ansi_to_utf8(const std::string& path) {
    const auto wide = ansi_to_wide(path);
    return wide ? wide_to_utf8(wide->c_str()) : std::nullopt;
}

std::optional<std::wstring> to_wide_path(const std::string& path) {
    return uses_wide_strings() ? utf8_to_wide(path) : ansi_to_wide(path);
}

std::uint32_t qzks_GetWindowsDirectory(std::span<char> buffer) {
    const std::string_view system = read_system_folder(buffer);
    const std::size_t length = system.substr(0, system.rfind('\\')).size();
    if (!buffer.empty()) {
        buffer[length] = '\0';
    }
    return static_cast<std::uint32_t>(length);
}

std::string windows_folder() {
    PathBuffer folder;
    return {folder.data(), qzks_GetWindowsDirectory(folder)};
}

std::string system_folder() {
    PathBuffer folder;
    return std::string(read_system_folder(folder));
}

std::string windows_path(std::string_view relative) {
    std::string path = windows_folder();
    return path.empty() ? path : path.append("\\").append(relative);
}

std::string windows_path(std::string_view relative, std::string_view name) {
    return windows_path(std::string(relative).append("\\").append(name));
}

bool qzks_ResolveTargetPath(std::string& base, std::string_view& relative) {
    std::string_view rest = relative;
    while (take_prefix(rest, ".")) {
        base.erase(base.find_last_not_of('\\') + 1);
        if (take_prefix(rest, ".\\")) {
            const std::size_t parent_end = base.rfind('\\');
            if (parent_end == kNone) {
                return false;
            }
            base.erase(parent_end);
        } else if (!take_prefix(rest, "\\")) {
            break;
        }
    }
    relative = rest;
    return true;
}

std::string resolve_line_folder(std::string_view folder) {
    std::string path = windows_folder();
    if (!path.empty()) {
        qzks_ResolveTargetPath(path, folder);
        path.append("\\").append(folder);
    }
    return path;
}

std::string_view qzks_PathFileName(std::string_view path) {
    return path.substr(path.rfind('\\') + 1);
}

std::string lower_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    return dot == kNone ? std::string() : to_lower(path.substr(dot));
}

void qzks_AddTrailingSlash(std::string& path) {
    if (!path.empty() && !path.ends_with('/') && !path.ends_with('\\')) {
        path += '/';
    }
}

}  // namespace quords
