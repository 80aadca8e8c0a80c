#include "cvwcommon/files/common_folders.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "cvwcommon/registry/registry.h"
#include "cvwcommon/text.h"
#include "runtime/files/files.h"
#include "runtime/text/unicode.h"

namespace quords {
namespace {

constexpr int kFolderMode = 0755;
constexpr DWORD kValueSize = 2048;

struct FolderSources {
    const wchar_t* registry_value;
    const wchar_t* variable;
    const char* usual_place;
};

constexpr FolderSources kCommonFilesX86{L"CommonFilesDir (x86)", L"CommonProgramFiles(x86)",
                                        "c:/Program Files (x86)/Common Files"};
constexpr FolderSources kCommonFiles{L"CommonFilesDir", L"CommonProgramFiles",
                                     "c:/Program Files/Common Files"};

bool convert(const wchar_t* source, std::span<char> text) {
    char* target = text.data();
    const wchar_t* const end = source + std::wstring_view(source).size() + 1;
    return kvl_utf16_to_utf8(&source, end, &target, target + text.size(), kvl::kLenient) ==
           kvl::Conversion::Ok;
}

void find_folder(const FolderSources& sources, std::span<char> path) {
    if (!qzks_GetWindowsValueUtf8(sources.registry_value, path) &&
        !qzks_GetEnvUtf8(sources.variable, path)) {
        qzks_StrCopyBounded(path, sources.usual_place);
    }
}

void append_level(std::span<char> path, const char* level, bool create) {
    qzks_AppendSlash(path);
    qzks_StrAppendBounded(path, level);
    if (create) {
        kvl_crt_mkdir(path.data(), kFolderMode);
    }
    qzks_AppendSlash(path);
}

bool append_levels(std::span<char> path, std::initializer_list<const char*> levels, bool create) {
    std::replace(path.begin(), std::ranges::find(path, '\0'), '\\', '/');
    kvl_crt_mkdir(path.data(), kFolderMode);
    for (const char* level : levels) {
        append_level(path, level, create);
    }
    return true;
}

}  // namespace

void qzks_GetCommonFilesX86(std::span<char> path) {
    find_folder(kCommonFilesX86, path);
}

void qzks_GetCommonFiles(std::span<char> path) {
    find_folder(kCommonFiles, path);
}

bool qzks_GetSharedFolder(std::span<char> path) {
    qzks_GetCommonFilesX86(path);
    return true;
}

bool qzks_GetCommonFilesFolder(std::span<char> path) {
    qzks_GetCommonFiles(path);
    return true;
}

bool qzks_AppendSharedFolder(std::span<char> path) {
    return append_levels(path, {"Corvane Shared", "QUOR"}, true);
}

bool qzks_MakeSharedFolderX86(std::span<char> path) {
    qzks_GetCommonFilesX86(path);
    return qzks_AppendSharedFolder(path);
}

bool qzks_MakeSharedFolder(std::span<char> path) {
    qzks_GetCommonFiles(path);
    return qzks_AppendSharedFolder(path);
}

bool qzks_MakeUpdateFolder(std::span<char> path) {
    qzks_MakeSharedFolder(path);
    append_level(path, "update", true);
    return true;
}

bool qzks_AppendVqdFolder(std::span<char> path, bool create) {
    return append_levels(path, {"Brightmoor Mardoven", "Mardoven VQD"}, create);
}

bool qzks_MakeVqdFolder(std::span<char> path, bool create) {
    qzks_GetCommonFiles(path);
    return qzks_AppendVqdFolder(path, create);
}

bool qzks_MakeVqdFolderX86(std::span<char> path, bool create) {
    qzks_GetCommonFilesX86(path);
    return qzks_AppendVqdFolder(path, create);
}

bool is_whole_folder(std::span<const char> path) {
    const std::string_view text(path.data());
    return text.ends_with('/') && text.size() + 1 < path.size();
}

bool qzks_GetEnvUtf8(const wchar_t* name, std::span<char> text) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr && convert(value, text);
}

bool qzks_GetWindowsValueUtf8(const wchar_t* name, std::span<char> text) {
    const kvl::RegKey key =
        open_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", KEY_READ);
    // One unit more than is offered, because a stored text need not end with a NUL.
    std::array<wchar_t, kValueSize / sizeof(wchar_t) + 1> value{};
    DWORD size = kValueSize;
    return key &&
           registry_ok(RegQueryValueExW(key.get(), name, nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(value.data()), &size)) &&
           convert(value.data(), text);
}

}  // namespace quords
