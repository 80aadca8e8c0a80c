#pragma once

// Windows keeps times and sizes as two 32-bit halves, and counts time from 1601 in 100 ns ticks.

#include <cstdint>

namespace kvl {

inline constexpr std::uint64_t kTicksPerSecond = 10'000'000;

constexpr std::uint64_t join_halves(std::uint32_t low, std::uint32_t high) {
    return std::uint64_t{high} << 32 | low;
}

constexpr std::uint64_t ticks_since_1970(std::uint32_t low, std::uint32_t high) {
    constexpr std::uint64_t kTicksBefore1970 = 116'444'736'000'000'000;
    return join_halves(low, high) - kTicksBefore1970;
}

}  // namespace kvl
