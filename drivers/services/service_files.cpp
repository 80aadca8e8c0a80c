#include "drivers/services/service_files.h"

#include <windows.h>

#include <shlobj.h>

#include "cvwcommon/files/files.h"
#include "cvwcommon/product.h"
#include "cvwcommon/retry.h"
#include "cvwcommon/versions/file_version.h"

namespace quords {
namespace {

// A program that was just stopped holds its file a little longer.
constexpr Retries kWhileInUse{.attempts = 30, .pause_ms = 1000};

std::string path_below(std::string folder, std::string_view name, PathRoom room) {
    if (!name.starts_with('\\')) {
        folder += '\\';
    }
    folder += name;
    return room == PathRoom::Any || fits_path(folder) ? folder : std::string();
}

std::uint64_t file_version(const std::string& path) {
    VS_FIXEDFILEINFO info{};
    return Cvw_GetFixedFileVersionA(path.c_str(), info) ? version_64(info) : 0;
}

}  // namespace

bool GetCommonFilesX86Folder(PathBuffer& folder) {
    // S_FALSE is no failure to the shell, but gives no folder.
    return SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMONX86, nullptr, SHGFP_TYPE_CURRENT,
                            folder.data()) == S_OK;
}

std::string shared_file_path(std::string_view name, PathRoom room) {
    PathBuffer common_files{};
    if (!GetCommonFilesX86Folder(common_files)) {
        return {};
    }
    return path_below(std::string(common_files.data()) + '\\' + kSharedFolder, name, room);
}

std::string system_file_path(std::string_view name) {
    const std::string folder = system_folder();
    return folder.empty() ? std::string() : path_below(folder, name, PathRoom::Path);
}

bool IsNewerFileVersion(const std::string& installed_name, const std::string& new_name) {
    const std::string installed = shared_file_path(installed_name);
    const std::string candidate = shared_file_path(new_name);
    if (installed.empty() || candidate.empty()) {
        return false;
    }
    return !qzks_FileExists(installed) || file_version(candidate) > file_version(installed);
}

bool ReplaceSharedFile(const std::string& installed_name, const std::string& new_name) {
    const std::string target = shared_file_path(installed_name);
    const std::string source = shared_file_path(new_name);
    if (target.empty() || source.empty()) {
        return false;
    }
    make_replaceable(target);
    return retry(kWhileInUse, [&] { return CopyFileA(source.c_str(), target.c_str(), FALSE); });
}

bool ReplaceSystemFile(const std::string& target_name, const std::string& source_name) {
    const std::string target = system_file_path(target_name);
    const std::string source = system_file_path(source_name);
    if (target.empty() || source.empty() || !qzks_FileExists(source)) {
        return false;
    }
    make_replaceable(target);
    // Deleting and renaming in one step cannot leave the folder without either file.
    return retry(kWhileInUse, [&] {
        return MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    });
}

}  // namespace quords
