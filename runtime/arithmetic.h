#pragma once

#include <cstdint>

// The divisor must not be 0.
constexpr std::uint64_t kvl_u64_div(std::uint64_t dividend, std::uint64_t divisor) {
    return dividend / divisor;
}

constexpr std::uint64_t kvl_u64_mul(std::uint64_t a, std::uint64_t b) {
    return a * b;
}

constexpr std::uint64_t kvl_identity64(std::uint64_t value) {
    return value;
}

// Rounds to a whole number in the processor's current rounding mode. NaN, and values too large to
// have a fraction, come back unchanged.
double kvl_rint(double value);
