#pragma once

// Unbuffered files on UTF-8 paths. A descriptor is the Windows handle narrowed to 32 bits. Failure
// is -1, with the reason in the thread's last Windows error.

#include <windows.h>

#include <cstdint>

#include "runtime/files/files.h"
#include "runtime/unique_handle.h"

// Others may read, write and delete the file while it is open.
int kvl_open(const char* path, int flags);
// The number of bytes read, which is 0 at the end of the file.
std::int64_t kvl_read(int descriptor, void* buffer, std::uint32_t count);
int kvl_fstat(int descriptor, kvl_stat_t* status);
int kvl_close(int descriptor);
HANDLE kvl_fd_to_handle(int descriptor);

namespace kvl {

// The flags of kvl_open: one kind of access, and any of the rest.
inline constexpr int kOpenRead = 0x0;
inline constexpr int kOpenWrite = 0x1;
inline constexpr int kOpenReadWrite = 0x2;
inline constexpr int kOpenAppend = 0x9;
inline constexpr int kOpenCreate = 0x100;
inline constexpr int kOpenTruncate = 0x200;
inline constexpr int kOpenExclusive = 0x400;  // with kOpenCreate only: the file must be new
// Refuses, with ERROR_CANT_RESOLVE_FILENAME, a file that is a link or junction. With kOpenCreate
// the path must also name the file's folder, and that must be none either.
inline constexpr int kOpenNoFollow = 0x10000000;

// Owns what kvl_open gives.
using Descriptor = UniqueHandle<int, kvl_close>;

}  // namespace kvl
