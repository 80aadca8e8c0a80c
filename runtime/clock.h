#pragma once

#include <cstdint>

struct kvl_timeval {
    std::uint64_t tv_sec;  // since 1970-01-01 00:00 UTC
    std::uint32_t tv_usec;
};

// The time of day, in steps of a millisecond. Gives 0 or kvl::kClockFailure.
int kvl_gettimeofday(kvl_timeval* now);

// With 0 it returns at once, and does not give up the time slice either.
void kvl_crt_sleep(std::uint32_t milliseconds);

namespace kvl {

inline constexpr int kClockFailure = 65535;

}  // namespace kvl
