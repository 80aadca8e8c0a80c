#include "runtime/files/files.h"

#include <array>

#include "runtime/files/file_status.h"
#include "runtime/files/file_time.h"
#include "runtime/files/wide_path.h"
#include "runtime/late_bound.h"

namespace {

constexpr std::size_t kLongestMode = 15;

int result_of(bool succeeded) {
    return succeeded ? 0 : -1;
}

kvl::FileSearch start_search(const char* pattern, WIN32_FIND_DATAW& found) {
    const kvl::WidePath wide(pattern);
    if (!wide) {
        return {};
    }
    return kvl::FileSearch(reinterpret_cast<std::intptr_t>(FindFirstFileW(wide.c_str(), &found)));
}

// Sets an error of its own, so that a name that cannot be given is not taken for the search's end.
bool take_entry(const WIN32_FIND_DATAW& found, kvl_find_data* entry) {
    const kvl::Conversion result = kvl_find_data_from_win32(&found, entry);
    if (result != kvl::Conversion::Ok) {
        SetLastError(kvl::conversion_error(result));
    }
    return result == kvl::Conversion::Ok;
}

}  // namespace

std::FILE* kvl_crt_fopen(const char* path, const char* mode) {
    std::array<wchar_t, kLongestMode + 1> wide_mode;
    if (std::string_view(mode).size() > kLongestMode ||
        kvl::to_utf16(mode, wide_mode) != kvl::Conversion::Ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const kvl::WidePath wide(path);
    return wide ? _wfopen(wide.c_str(), wide_mode.data()) : nullptr;
}

std::size_t kvl_crt_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream) {
    return std::fread(buffer, size, count, stream);
}

std::size_t kvl_crt_fwrite(const void* data, std::size_t size, std::size_t count,
                           std::FILE* stream) {
    return std::fwrite(data, size, count, stream);
}

int kvl_crt_fseek(std::FILE* stream, long offset, int origin) {
    return std::fseek(stream, offset, origin);
}

long kvl_crt_ftell(std::FILE* stream) {
    return std::ftell(stream);
}

int kvl_crt_fclose(std::FILE* stream) {
    return std::fclose(stream);
}

int kvl_crt_unlink(const char* path) {
    const kvl::WidePath wide(path);
    return result_of(wide && DeleteFileW(wide.c_str()));
}

int kvl_crt_rmdir(const char* path) {
    const kvl::WidePath wide(path);
    return result_of(wide && RemoveDirectoryW(wide.c_str()));
}

int kvl_crt_mkdir(const char* path, int /*mode*/) {
    const kvl::WidePath wide(path);
    return result_of(wide && CreateDirectoryW(wide.c_str(), nullptr));
}

int kvl_crt_stat(const char* path, kvl_stat_t* status) {
    WIN32_FIND_DATAW found;
    if (!start_search(path, found)) {
        return -1;
    }
    *status = kvl::file_status(found);
    return 0;
}

std::intptr_t kvl_crt_findfirst(const char* pattern, kvl_find_data* entry) {
    WIN32_FIND_DATAW found;
    kvl::FileSearch search = start_search(pattern, found);
    return search && take_entry(found, entry) ? search.release() : -1;
}

int kvl_crt_findnext(std::intptr_t search, kvl_find_data* entry) {
    WIN32_FIND_DATAW found;
    return result_of(FindNextFileW(reinterpret_cast<HANDLE>(search), &found) &&
                     take_entry(found, entry));
}

int kvl_crt_findclose(std::intptr_t search) {
    return result_of(kvl_win_FindClose(reinterpret_cast<HANDLE>(search)));
}

kvl::Conversion kvl_find_data_from_win32(const WIN32_FIND_DATAW* found, kvl_find_data* entry) {
    const kvl::Conversion result = kvl::to_utf8(found->cFileName, entry->name);
    if (result == kvl::Conversion::Ok) {
        const DWORD attributes = found->dwFileAttributes;
        entry->size = kvl::join_halves(found->nFileSizeLow, found->nFileSizeHigh);
        entry->attributes = attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes;
    }
    return result;
}

std::uint64_t kvl_filetime_to_seconds(std::uint32_t low, std::uint32_t high) {
    return kvl::ticks_since_1970(low, high) / kvl::kTicksPerSecond;
}
