#include "cvwcommon/files/temp_folder.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/folder_listing.h"
#include "cvwcommon/files/folder_pin.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/files/private_folder.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/retry.h"
#include "cvwcommon/text.h"
#include "runtime/entry_point.h"

namespace quords {
namespace {

constexpr int kNameAttempts = 16;

// Virus scanners hold new files open for a moment.
constexpr Retries kRemovalRetries{.attempts = 3, .pause_ms = 100};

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

// Short, for a path that runs through the temp folder has little room: "qz" and at most 8 hex
// digits. Process id and clock are folded into them; a name that is taken only costs another try.
std::string fresh_name() {
    constexpr std::uint32_t kSpread = 0x9E3779B1;  // 2^32 / the golden ratio, odd
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    PathBuffer name;
    TextWriter(name).format("qz%x", {(GetCurrentProcessId() * kSpread) ^ counter.LowPart});
    return name.data();
}

// Runs in a destructor, so it allocates nothing. A work folder has no subfolders. False when a file
// may have stayed.
bool delete_work_files(const std::wstring& folder) {
    std::array<wchar_t, 2 * kPathSize> path{};
    wchar_t* const name = path.data() + folder.copy(path.data(), kPathSize - 1) + 1;
    name[-1] = L'\\';
    name[0] = L'*';
    WIN32_FIND_DATAW found;
    const kvl::Search search(FindFirstFileW(path.data(), &found));
    bool deleted = true;
    for (bool more = static_cast<bool>(search); more; more = FindNextFileW(search.get(), &found)) {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            std::ranges::copy(found.cFileName, name);
            SetFileAttributesW(path.data(), FILE_ATTRIBUTE_NORMAL);
            deleted = DeleteFileW(path.data()) && deleted;
        }
    }
    return deleted && search && GetLastError() == ERROR_NO_MORE_FILES;
}

// "qz" and 1 to 8 hex digits, as fresh_name() makes them.
bool is_work_folder_name(std::wstring_view name) {
    constexpr std::size_t kMostDigits = 8;
    const std::wstring_view digits = name.substr(std::min<std::size_t>(2, name.size()));
    return name.starts_with(L"qz") && !digits.empty() && digits.size() <= kMostDigits &&
           std::ranges::all_of(digits, [](wchar_t digit) {
               return (digit >= L'0' && digit <= L'9') || (digit >= L'a' && digit <= L'f');
           });
}

// A work folder holds files alone. One that holds a folder is not this system's.
bool holds_only_files(const std::wstring& folder) {
    bool only_files = true;
    const bool complete = visit_entries(folder + L"\\*", [&](const WIN32_FIND_DATAW& found) {
        const std::wstring_view name = found.cFileName;
        only_files &= (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || name == L"." ||
                      name == L"..";
    });
    return only_files && complete;
}

// What a handle has open, as Windows names it once links and short names are resolved.
std::optional<std::wstring> final_path(decltype(&GetFinalPathNameByHandleW) name_of,
                                       HANDLE handle) {
    // Room for a work file's path and the "\\?\" that Windows puts in front of it.
    std::array<wchar_t, 2 * kPathSize> path{};
    const auto room = static_cast<DWORD>(path.size());
    const DWORD size = name_of(handle, path.data(), room, FILE_NAME_NORMALIZED);
    if (size == 0 || size >= room) {
        return std::nullopt;
    }
    return std::wstring(path.data(), size);
}

// Whoever may write the temp folder may have made a folder that looks stale, and can turn it into a
// junction as soon as it is empty: the pin keeps it from moving, not from changing its kind. So
// each file is opened first, and deleted through its handle only when that shows it inside the
// folder. While such a handle with some data access is open, the folder is not empty and the file
// cannot move, so its path still names it when the read-only mark is taken off.
bool delete_files_within(const std::wstring& folder) {
    KVL_ENTRY_POINT(GetFinalPathNameByHandleW);
    KVL_ENTRY_POINT(SetFileInformationByHandle);
    if (!kvl::bind_all(GetModuleHandleA("kernel32"), GetFinalPathNameByHandleW,
                       SetFileInformationByHandle)) {
        return false;
    }
    const auto open_file = [](const std::wstring& path, DWORD access, DWORD flags) {
        return kvl::Handle(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    };
    const kvl::Handle held = open_file(folder, 0, FILE_FLAG_BACKUP_SEMANTICS);
    const auto inside = held ? final_path(GetFinalPathNameByHandleW, held.get()) : std::nullopt;
    const auto open_inside = [&](const std::wstring& name, DWORD access) {
        kvl::Handle file = open_file(folder + name, access, 0);
        const bool is_inside =
            file && final_path(GetFinalPathNameByHandleW, file.get()) == *inside + name;
        return is_inside ? std::move(file) : kvl::Handle();
    };
    if (!inside) {
        return false;
    }
    bool deleted = true;
    const bool complete = visit_entries(folder + L"\\*", [&](const WIN32_FIND_DATAW& found) {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return;
        }
        const std::wstring name = std::wstring(L"\\") + found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            if (const kvl::Handle kept = open_inside(name, FILE_READ_DATA)) {
                SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            }
        }
        FILE_DISPOSITION_INFO gone{.DeleteFile = TRUE};
        const kvl::Handle file = open_inside(name, DELETE);
        deleted =
            file &&
            SetFileInformationByHandle(file.get(), FileDispositionInfo, &gone, sizeof(gone)) &&
            deleted;
    });
    return deleted && complete;
}

enum class Reclaimed { Yes, Gone, InUse, NotOurs, Failed };

// Its owner holds a work folder open without delete sharing while it lives, and Windows lets go of
// the handles of a process that was killed. So a work folder that opens for deleting is stale. It
// is then held, so that it cannot be swapped, until its files are gone.
Reclaimed reclaim(const std::string& folder, std::size_t parent_size) {
    const auto wide = to_wide_path(folder);
    if (!wide) {
        return Reclaimed::Failed;
    }
    if (const kvl::Handle probe(CreateFileW(
            wide->c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        !probe) {
        // A running call that has ended since the listing removed its own.
        if (was_not_found()) {
            return Reclaimed::Gone;
        }
        return GetLastError() == ERROR_SHARING_VIOLATION ? Reclaimed::InUse : Reclaimed::Failed;
    }
    FolderPin pin(folder, parent_size,
                  uses_wide_strings() ? FolderPin::Form::Utf8 : FolderPin::Form::Ansi);
    if (!pin.is_held()) {
        return pin.state() == FolderPin::State::Unreachable ? Reclaimed::Failed
                                                            : Reclaimed::NotOurs;
    }
    if (!holds_only_files(*wide)) {
        return Reclaimed::NotOurs;
    }
    if (!delete_files_within(*wide)) {
        SetLastError(ERROR_DIR_NOT_EMPTY);
        return Reclaimed::Failed;
    }
    pin.release_folder();
    return RemoveDirectoryW(wide->c_str()) ? Reclaimed::Yes : Reclaimed::Failed;
}

}  // namespace

void reclaim_work_folders() {
    PathBuffer buffer{};
    const std::string parent = qzks_GetTempPath(buffer) != 0 ? buffer.data() : "";
    const auto wide_parent = to_wide_path(parent);
    if (parent.empty() || !wide_parent) {
        return;
    }
    // A listing that breaks off leaves the rest to a later call.
    visit_entries(*wide_parent + L"qz*", [&](const WIN32_FIND_DATAW& found) {
        const std::wstring_view name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            is_link(found.dwFileAttributes) || !is_work_folder_name(name)) {
            return;
        }
        // The name is "qz" and hex digits, the same in every code page.
        const std::string folder = parent + std::string(name.begin(), name.end());
        switch (reclaim(folder, parent.size())) {
        case Reclaimed::Yes:
            qzks_Log(Level::Verbose, "removed the work folder %s of a call that ended\n", folder);
            break;
        case Reclaimed::Failed:
            qzks_Log(Level::Always, "could not remove the work folder %s: error %d\n", folder,
                     GetLastError());
            break;
        case Reclaimed::Gone:
        case Reclaimed::InUse:
        case Reclaimed::NotOurs:
            break;
        }
    });
}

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
    } else {
        create(parent.data());
    }
    if (!pin_) {
        qzks_SetLastError(Error::FileProcessing, "OPEN", parent.data());
        path_.clear();
    }
    current_folder = this;
}

// Nothing allocates once the folder exists, so no exception can leave it behind.
void WorkFolder::create(const std::string& parent) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string folder = parent + fresh_name();
        const auto wide = to_wide_path(folder);
        if (!wide) {
            return;
        }
        path_ = folder + '\\';
        wide_path_ = *wide;
        const std::size_t name_start = wide->rfind(L'\\') + 1;
        pin_ = create_private_folder(wide->substr(0, name_start), wide->substr(name_start));
        if (pin_ || GetLastError() != ERROR_ALREADY_EXISTS) {
            return;
        }
    }
}

WorkFolder::~WorkFolder() {
    const auto kept = kvl::keep_last_error();
    current_folder = outer_;
    if (pin_) {
        // Files go only while the pin proves that the folder is this one.
        retry(kRemovalRetries, [this] { return delete_work_files(wide_path_); });
        pin_.reset();
        retry(kRemovalRetries, [this] { return RemoveDirectoryW(wide_path_.c_str()) != FALSE; });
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
