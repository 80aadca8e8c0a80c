#include "cvwcommon/files/files.h"

#include <windows.h>

#include <sys/stat.h>

#include <optional>
#include <string_view>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/folder_chain.h"
#include "cvwcommon/files/folder_listing.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/os_class.h"

namespace quords {
namespace {

constexpr std::size_t kTraceLineSize = 1024;

kvl::Stream trace_stream;

int stat_ansi_path(const char* path, kvl_stat_t& status) {
    struct _stat64 found {};
    if (_stat64(path, &found) != 0) {
        return -1;
    }
    status = {.atime = static_cast<std::uint64_t>(found.st_atime),
              .mtime = static_cast<std::uint64_t>(found.st_mtime),
              .size = static_cast<std::uint64_t>(found.st_size),
              .mode = S_ISDIR(found.st_mode) ? kvl::kModeDirectory : kvl::kModeFile};
    return 0;
}

constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// What a file's attributes become without those in the way; none when nothing is to be cleared.
std::optional<DWORD> cleared(DWORD attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (attributes & kInTheWay) == 0) {
        return std::nullopt;
    }
    const DWORD rest = attributes & ~kInTheWay;
    return rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL;
}

// A file name in one form for all the spellings that Windows takes for the same file: in UTF-16, as
// Windows compares names, and each unit in upper case as the invariant locale has it. None for a
// name that does not convert.
std::optional<std::wstring> same_file_name(const std::string& ansi_name) {
    std::optional<std::wstring> name = ansi_to_wide(ansi_name);
    if (!name || name->empty()) {
        return name;
    }
    const int size = static_cast<int>(name->size());
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name->data(), size, name->data(), size) !=
        size) {
        return std::nullopt;
    }
    return name;
}

// Whether Windows takes a name as it stands for an entry of the folder: it drops the dots and
// spaces at the end of a path, and a separator leads into another folder.
bool names_an_entry(std::string_view name) {
    return !name.empty() && name.find_first_of("\\/") == std::string_view::npos &&
           !name.ends_with('.') && !name.ends_with(' ');
}

}  // namespace

kvl::Stream qzks_OpenFile(const std::string& path, const char* mode) {
    if (!uses_wide_strings()) {
        return kvl::Stream(std::fopen(path.c_str(), mode));
    }
    trace("no convert fopen kvl %s\n", {path});
    return kvl::Stream(kvl_crt_fopen(path.c_str(), mode));
}

int qzks_DeleteFile(const std::string& path) {
    return uses_wide_strings() ? kvl_crt_unlink(path.c_str()) : std::remove(path.c_str());
}

int qzks_StatFile(const std::string& path, kvl_stat_t& status) {
    if (!uses_wide_strings()) {
        return stat_ansi_path(path.c_str(), status);
    }
    trace("call _stat for %s\n", {path});
    return kvl_crt_stat(path.c_str(), &status);
}

bool qzks_FileExists(const std::string& path) {
    WIN32_FIND_DATAA found;
    return static_cast<bool>(kvl::Search(FindFirstFileA(path.c_str(), &found)));
}

bool was_not_found() {
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
}

bool qzks_TouchFile(const std::wstring& path) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const kvl::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && SetFileTime(file.get(), nullptr, nullptr, &now);
}

void make_replaceable(const std::string& path) {
    const std::optional<DWORD> attributes = cleared(GetFileAttributesA(path.c_str()));
    if (attributes && !SetFileAttributesA(path.c_str(), *attributes)) {
        qzks_Log(Level::Verbose, "Failed reset ReadOnly attributes for %s\n", path);
    }
}

void make_replaceable(const std::wstring& path) {
    const std::optional<DWORD> attributes = cleared(GetFileAttributesW(path.c_str()));
    if (attributes && !SetFileAttributesW(path.c_str(), *attributes)) {
        qzks_Log(Level::Verbose, "Failed reset ReadOnly attributes for %ws\n", path);
    }
}

FilesInTheWay::FilesInTheWay(const std::string& folder) {
    bool all_named = true;
    const bool complete = visit_entries(folder + "\\*", [&](const WIN32_FIND_DATAA& entry) {
        if (!cleared(entry.dwFileAttributes)) {
            return;
        }
        // Windows opens a file by its short name too; the listing gives none when it is the long.
        for (const char* spelling : {entry.cFileName, entry.cAlternateFileName}) {
            if (*spelling == '\0') {
                continue;
            }
            if (std::optional<std::wstring> name = same_file_name(spelling)) {
                names_.insert(*std::move(name));
            } else {
                all_named = false;
            }
        }
    });
    listed_in_full_ = complete && all_named;
}

bool FilesInTheWay::may_hold(const std::string& name) const {
    if (!listed_in_full_ || !names_an_entry(name)) {
        return true;
    }
    if (names_.empty()) {
        return false;
    }
    const std::optional<std::wstring> same = same_file_name(name);
    return !same || names_.contains(*same);
}

bool qzks_CopyFile(const std::string& source_name, const std::string& target_name,
                   const std::string& destination_folder, const std::string& source_folder) {
    const std::string folder = resolve_line_folder(destination_folder);
    if (folder.empty()) {
        return false;
    }
    qzks_CreatePathDirs(folder);
    const std::string source = windows_path(source_folder, source_name);
    const std::string destination = folder + '\\' + target_name;
    make_replaceable(destination);
    return CopyFileA(source.c_str(), destination.c_str(), FALSE) != FALSE;
}

std::FILE* qzks_OpenTraceFile(const std::string& path) {
    trace_stream.reset();
    trace_stream.reset(std::fopen(path.c_str(), "w"));
    return trace_stream.get();
}

void trace(const char* format, FormatArgs args) {
    if (trace_stream) {
        const auto kept = kvl::keep_last_error();
        std::array<char, kTraceLineSize> line;
        TextWriter(line).format(format, args);
        std::fputs(line.data(), trace_stream.get());
        std::fflush(trace_stream.get());
    }
}

}  // namespace quords
