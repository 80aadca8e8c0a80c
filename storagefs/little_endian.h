#pragma once

#include <cstdint>

namespace storagefs {

// Integers as a volume stores them: low byte first, at any address.

class Le16 {
public:
    Le16() = default;
    constexpr Le16(std::uint16_t value)
        : low_(static_cast<std::uint8_t>(value)), high_(static_cast<std::uint8_t>(value >> 8)) {}
    constexpr operator std::uint16_t() const {
        return static_cast<std::uint16_t>(low_ | high_ << 8);
    }

private:
    std::uint8_t low_;
    std::uint8_t high_;
};

class Le32 {
public:
    Le32() = default;
    constexpr Le32(std::uint32_t value)
        : low_(static_cast<std::uint16_t>(value)), high_(static_cast<std::uint16_t>(value >> 16)) {}
    constexpr operator std::uint32_t() const { return low_ | std::uint32_t{high_} << 16; }

private:
    Le16 low_;
    Le16 high_;
};

static_assert(sizeof(Le16) == 2 && sizeof(Le32) == 4 && alignof(Le32) == 1);

}  // namespace storagefs
