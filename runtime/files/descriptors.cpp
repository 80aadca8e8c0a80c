#include "runtime/files/descriptors.h"

#include <optional>
#include <string_view>

#include "runtime/files/file_status.h"
#include "runtime/files/wide_path.h"

namespace {

using namespace kvl;

std::optional<DWORD> access_for(int flags) {
    switch (flags & (kOpenWrite | kOpenReadWrite | kOpenAppend)) {
    case kOpenRead:
        return GENERIC_READ;
    case kOpenWrite:
        return GENERIC_WRITE;
    case kOpenReadWrite:
        return GENERIC_READ | GENERIC_WRITE;
    case kOpenAppend:
        return FILE_APPEND_DATA | SYNCHRONIZE;
    default:
        return std::nullopt;
    }
}

std::optional<DWORD> disposition_for(int flags) {
    const bool create = (flags & kOpenCreate) != 0;
    if ((flags & kOpenExclusive) != 0) {
        return create ? std::optional<DWORD>(CREATE_NEW) : std::nullopt;
    }
    if ((flags & kOpenTruncate) != 0) {
        return create ? CREATE_ALWAYS : TRUNCATE_EXISTING;
    }
    return create ? OPEN_ALWAYS : OPEN_EXISTING;
}

// With FILE_FLAG_OPEN_REPARSE_POINT among the attributes, a link or junction is refused.
Handle open_file(std::string_view path, DWORD access, DWORD sharing, DWORD disposition,
                 DWORD attributes) {
    const WidePath wide(path);
    if (!wide) {
        return {};
    }
    Handle file(
        CreateFileW(wide.c_str(), access, sharing, nullptr, disposition, attributes, nullptr));
    if (!file || (attributes & FILE_FLAG_OPEN_REPARSE_POINT) == 0) {
        return file;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.get(), &information)) {
        return {};
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return {};
    }
    return file;
}

// Deleting is not shared, so nobody can swap the folder for a junction while the handle is open.
Handle pin_parent(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator == std::string_view::npos || separator == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    path.remove_suffix(path.size() - separator);
    return open_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

}  // namespace

int kvl_open(const char* path, int flags) {
    const std::optional<DWORD> access = access_for(flags);
    const std::optional<DWORD> disposition = disposition_for(flags);
    if (!access || !disposition) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const bool no_follow = (flags & kOpenNoFollow) != 0;
    Handle parent;
    if (no_follow && (flags & kOpenCreate) != 0) {
        parent = pin_parent(path);
        if (!parent) {
            return -1;
        }
    }
    Handle file = open_file(path, *access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            *disposition,
                            FILE_ATTRIBUTE_NORMAL | (no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
    return file ? HandleToLong(file.release()) : -1;
}

std::int64_t kvl_read(int descriptor, void* buffer, std::uint32_t count) {
    DWORD read = 0;
    return ReadFile(kvl_fd_to_handle(descriptor), buffer, count, &read, nullptr)
               ? std::int64_t{read}
               : -1;
}

int kvl_fstat(int descriptor, kvl_stat_t* status) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(kvl_fd_to_handle(descriptor), &information)) {
        return -1;
    }
    *status = file_status(information);
    return 0;
}

int kvl_close(int descriptor) {
    return CloseHandle(kvl_fd_to_handle(descriptor)) ? 0 : -1;
}

HANDLE kvl_fd_to_handle(int descriptor) {
    return LongToHandle(descriptor);
}
