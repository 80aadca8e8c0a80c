#include "cvwcommon/temp_folder.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <array>
#include <optional>

#include "cvwcommon/administrator.h"
#include "cvwcommon/files.h"
#include "cvwcommon/last_error.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/paths.h"
#include "cvwcommon/text.h"

namespace quords {
namespace {

constexpr int kNameAttempts = 16;
constexpr int kRemovalAttempts = 3;
constexpr DWORD kRemovalPause = 100;

const WorkFolder* current_folder = nullptr;

bool can_list(const char* folder) {
    const kvl::Handle probe(
        CreateFileA(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_ARCHIVE, nullptr));
    return static_cast<bool>(probe);
}

std::optional<std::string> ansi_temp_folder() {
    PathBuffer folder{};
    const auto is_whole = [](DWORD length) { return length != 0 && length < kPathSize; };
    if (is_whole(GetTempPathA(kPathSize, folder.data())) && can_list(folder.data())) {
        return folder.data();
    }
    if (is_whole(GetWindowsDirectoryA(folder.data(), kPathSize))) {
        return std::string(folder.data()) + '\\';
    }
    return std::nullopt;
}

// The caller's SID as text. Empty on failure.
kvl::LocalBlock<char> caller_sid() {
    struct {
        TOKEN_USER user;
        std::array<BYTE, SECURITY_MAX_SID_SIZE> sid;
    } answer{};
    DWORD size = 0;
    kvl::LocalBlock<char> text;
    const kvl::Handle token = open_caller_token(TOKEN_QUERY);
    if (token && GetTokenInformation(token.get(), TokenUser, &answer, sizeof(answer), &size)) {
        ConvertSidToStringSidA(answer.user.User.Sid, text.put());
    }
    return text;
}

// Inherits nothing from the temp folder. An administrator's folder belongs to the group, because
// the same user's unelevated programs could change the rights of a folder that the user owns.
kvl::LocalBlock<void> private_folder_rights() {
    std::string rights = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    if (qzks_IsAdmin()) {
        rights.insert(0, "O:BA");
    } else if (const auto caller = caller_sid()) {
        rights.append("(A;OICI;FA;;;").append(caller.get()).append(")");
    } else {
        return {};
    }
    kvl::LocalBlock<void> descriptor;
    ConvertStringSecurityDescriptorToSecurityDescriptorA(rights.c_str(), SDDL_REVISION_1,
                                                         descriptor.put(), nullptr);
    return descriptor;
}

std::string fresh_name() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    PathBuffer name;
    TextWriter(name).format("quords%x-%x", {GetCurrentProcessId(), counter.LowPart});
    return name.data();
}

// Empty when what stands there now is a link, and so not the folder that was just made.
kvl::Handle pin_folder(const std::wstring& path) {
    kvl::Handle folder(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder || !GetFileInformationByHandle(folder.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return {};
    }
    return folder;
}

// Runs in a destructor, so it allocates nothing. A work folder has no subfolders.
void delete_work_files(const std::wstring& folder) {
    std::array<wchar_t, 2 * kPathSize> path{};
    wchar_t* const name = path.data() + folder.copy(path.data(), kPathSize - 1) + 1;
    name[-1] = L'\\';
    name[0] = L'*';
    WIN32_FIND_DATAW found;
    const kvl::Search search(FindFirstFileW(path.data(), &found));
    for (bool more = static_cast<bool>(search); more; more = FindNextFileW(search.get(), &found)) {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            std::ranges::copy(found.cFileName, name);
            SetFileAttributesW(path.data(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.data());
        }
    }
}

}  // namespace

std::uint32_t qzks_GetTempPath(std::span<char> buffer) {
    auto folder = ansi_temp_folder();
    if (folder && uses_wide_strings()) {
        folder = ansi_to_utf8(*folder);
    }
    if (!folder || folder->size() >= buffer.size()) {
        return 0;
    }
    qzks_StrCopyBounded(buffer, *folder);
    trace("got temp path %s\n", {*folder});
    return static_cast<std::uint32_t>(folder->size() + 1);
}

WorkFolder::WorkFolder() : outer_(current_folder) {
    PathBuffer parent{};
    if (qzks_GetTempPath(parent) == 0) {
        qzks_Log(Level::Verbose, "qzks_GetTempPath failed\n");
    } else if (create(parent.data())) {
        pin_ = pin_folder(wide_path_);
    }
    if (!pin_) {
        qzks_SetLastError(Error::FileProcessing, "OPEN", parent.data());
        path_.clear();
    }
    current_folder = this;
}

bool WorkFolder::create(const std::string& parent) {
    const bool has_rights = !qzks_MatchOsMask(OsClass::Win95 | OsClass::Win98OrMe);
    const auto rights = has_rights ? private_folder_rights() : kvl::LocalBlock<void>();
    if (has_rights && !rights) {
        return false;
    }
    SECURITY_ATTRIBUTES security{.nLength = sizeof(security), .lpSecurityDescriptor = rights.get()};
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string folder = parent + fresh_name();
        path_ = folder + '\\';
        auto wide = to_wide_path(folder);
        if (wide && CreateDirectoryW(wide->c_str(), &security)) {
            wide_path_ = std::move(*wide);
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return false;
}

WorkFolder::~WorkFolder() {
    const auto kept = kvl::keep_last_error();
    current_folder = outer_;
    if (wide_path_.empty()) {
        return;
    }
    // Virus scanners hold new files open for a moment. Files go only while the pin proves that the
    // folder is this one.
    for (int attempt = 1;; ++attempt) {
        if (pin_) {
            delete_work_files(wide_path_);
            pin_.reset();
        }
        if (RemoveDirectoryW(wide_path_.c_str()) || attempt == kRemovalAttempts) {
            return;
        }
        pin_ = pin_folder(wide_path_);
        Sleep(kRemovalPause);
    }
}

std::string work_path(std::string_view name) {
    if (current_folder == nullptr || !*current_folder) {
        return {};
    }
    return current_folder->path() + std::string(name);
}

kvl::Stream qzks_OpenTempFile(std::string_view name, const char* mode) {
    const std::string path = work_path(name);
    kvl::Stream file = qzks_OpenFile(path, mode);
    if (!file) {
        qzks_SetLastError(Error::FileProcessing, "OPEN", path);
    }
    return file;
}

void qzks_DeleteTempFile(std::string_view name) {
    qzks_DeleteFile(work_path(name));
}

}  // namespace quords
