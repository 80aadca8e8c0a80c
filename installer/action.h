#pragma once

#include <cstdint>

namespace quords {

// What a call of the dispatcher is for.
enum class Action : std::uint32_t {
    Install = 1,
    Uninstall = 2,
    GetInfo = 3,
    GetInfoEx = 5,
    GetVendorInfo = 8,
    GetVendorInfoEx = 9,
};

// Whether the flags of an install or uninstall have any of these QUORDS_FLAG bits.
constexpr bool has_flag(std::uint32_t flags, std::uint32_t bits) {
    return (flags & bits) != 0;
}

}  // namespace quords
