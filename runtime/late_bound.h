#pragma once

// KERNEL32 functions that not every Windows has. Each is looked up once, on first use; where it is
// missing, its wrapper gives FALSE or null. All of them may be called from any thread.

#include <windows.h>

#include <cstdint>

// Whether KERNEL32 has the function. The cache word starts as 0, and afterwards holds the
// function's address, or all ones for "missing".
bool kvl_win_resolve(std::uint64_t* cache, const char* name);

BOOL kvl_win_FindClose(HANDLE search);
void* kvl_win_CreateFiberEx(SIZE_T commit_size, SIZE_T reserve_size, DWORD flags,
                            LPFIBER_START_ROUTINE start, void* parameter);
BOOL kvl_win_ConvertFiberToThread();
BOOL kvl_win_FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time);
BOOL kvl_win_GetTimeZoneInformationForYear(USHORT year, DYNAMIC_TIME_ZONE_INFORMATION* dynamic_zone,
                                           TIME_ZONE_INFORMATION* zone);
BOOL kvl_win_SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                             const SYSTEMTIME* universal, SYSTEMTIME* local);
BOOL kvl_win_TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone,
                                             const SYSTEMTIME* local, SYSTEMTIME* universal);
BOOL kvl_win_SetDefaultDllDirectories(DWORD flags);

namespace kvl {

// Whether this Windows knows the LOAD_LIBRARY_SEARCH_* flags, which came together with
// SetDefaultDllDirectories.
bool has_library_search_flags();

}  // namespace kvl
