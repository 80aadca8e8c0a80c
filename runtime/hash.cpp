#include "runtime/hash.h"

namespace {

constexpr std::uint32_t kGoldenRatio = 0x9E3779B9;

// The shifts of the three rounds of a mix, one for each state word.
constexpr struct { int a, b, c; } kShifts[] = {{13, 8, 13}, {12, 16, 5}, {3, 10, 15}};

void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
    for (const auto& shift : kShifts) {
        a = (a - b - c) ^ (c >> shift.a);
        b = (b - c - a) ^ (a << shift.b);
        c = (c - a - b) ^ (b >> shift.c);
    }
}

}  // namespace

std::uint32_t kvl_hash_bytes(const void* bytes, std::size_t length, std::uint32_t initial) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    std::uint32_t a = kGoldenRatio;
    std::uint32_t b = kGoldenRatio;
    std::uint32_t c = initial;
    std::size_t left = length;
    for (; left >= 3; left -= 3, next += 3) {
        a += next[0];
        b += next[1];
        c += next[2];
        mix(a, b, c);
    }
    a += left >= 1 ? next[0] : 0;
    b += left >= 2 ? next[1] : 0;
    c += static_cast<std::uint32_t>(length);
    mix(a, b, c);
    return c;
}
