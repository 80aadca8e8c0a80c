#pragma once

// Streams, folders and searches on UTF-8 paths of at most 260 UTF-16 units. Failure is -1 or null,
// with the reason in the thread's last Windows error.

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "runtime/text/unicode.h"
#include "runtime/unique_handle.h"

struct kvl_stat_t {
    std::uint64_t atime;  // last access, in seconds since 1970
    std::uint64_t mtime;  // last write
    std::uint64_t size;
    std::uint32_t mode;  // kvl::kModeDirectory or kvl::kModeFile
};

struct kvl_find_data {
    char name[MAX_PATH + 1];
    std::uint64_t size;
    std::uint32_t attributes;  // as Windows gives them, but 0 for FILE_ATTRIBUTE_NORMAL alone
};

// Others may read and write the file while it is open. The mode has at most 15 characters.
std::FILE* kvl_crt_fopen(const char* path, const char* mode);
std::size_t kvl_crt_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream);
std::size_t kvl_crt_fwrite(const void* data, std::size_t size, std::size_t count,
                           std::FILE* stream);
int kvl_crt_fseek(std::FILE* stream, long offset, int origin);
long kvl_crt_ftell(std::FILE* stream);
int kvl_crt_fclose(std::FILE* stream);

int kvl_crt_unlink(const char* path);
int kvl_crt_rmdir(const char* path);
// The folder gets the default rights, whatever the mode.
int kvl_crt_mkdir(const char* path, int mode);
int kvl_crt_stat(const char* path, kvl_stat_t* status);

// Starts a search and gives its handle.
std::intptr_t kvl_crt_findfirst(const char* pattern, kvl_find_data* entry);
// The end of the search is -1 with ERROR_NO_MORE_FILES. An entry whose name has no UTF-8 form that
// fits is -1 too, with another error; the search can then go on.
int kvl_crt_findnext(std::intptr_t search, kvl_find_data* entry);
int kvl_crt_findclose(std::intptr_t search);

kvl::Conversion kvl_find_data_from_win32(const WIN32_FIND_DATAW* found, kvl_find_data* entry);
std::uint64_t kvl_filetime_to_seconds(std::uint32_t low, std::uint32_t high);

namespace kvl {

inline constexpr std::uint32_t kModeDirectory = 0x4000;
inline constexpr std::uint32_t kModeFile = 0x8000;

// Owns what kvl_crt_findfirst gives.
using FileSearch = UniqueHandle<std::intptr_t, kvl_crt_findclose>;

}  // namespace kvl
