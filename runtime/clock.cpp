#include "runtime/clock.h"

#include <windows.h>

#include "runtime/files/file_time.h"

int kvl_gettimeofday(kvl_timeval* now) {
    constexpr std::uint64_t kTicksPerMicrosecond = 10;
    SYSTEMTIME system_time;
    GetSystemTime(&system_time);
    FILETIME file_time;
    if (!SystemTimeToFileTime(&system_time, &file_time)) {
        return kvl::kClockFailure;
    }
    const std::uint64_t ticks =
        kvl::ticks_since_1970(file_time.dwLowDateTime, file_time.dwHighDateTime);
    now->tv_sec = ticks / kvl::kTicksPerSecond;
    now->tv_usec = static_cast<std::uint32_t>(ticks % kvl::kTicksPerSecond / kTicksPerMicrosecond);
    return 0;
}

void kvl_crt_sleep(std::uint32_t milliseconds) {
    if (milliseconds != 0) {
        Sleep(milliseconds);
    }
}
