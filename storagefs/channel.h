#pragma once

// The storage requests of the vantry driver, as the device sees them.

#include <array>
#include <cstdint>

namespace storagefs {

enum class Request : std::uint32_t {
    Read = 0x857A0004,
    Write = 0x857A0008,
    SetZones = 0x857A0010,
    CommitZones = 0x857A0014,
    GetZones = 0x857A0018,
    MountParameter = 0x857A0044,
    // These carry no data, and only the driver knows what they mean.
    Signal0C = 0x857A000C,
    Signal88 = 0x857A0088,
    Signal8C = 0x857A008C,
};

inline constexpr std::uint32_t kZoneCount = 4;
inline constexpr std::uint32_t kZoneFlagBit = 0x80000000;
inline constexpr std::uint32_t kMountParameterSize = 16;

struct ZoneRecord {
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t reported;
};
using ZoneRecords = std::array<ZoneRecord, kZoneCount>;
static_assert(sizeof(ZoneRecords) == 48);

inline constexpr std::uint32_t kMaxPiece = 32768;

// Starts a read or write request and its reply, where `length` is the count moved. The data follows
// in a write's request and in a read's reply, padded to a multiple of 8 bytes.
struct TransferHeader {
    std::uint32_t zone;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t reserved;
};
static_assert(sizeof(TransferHeader) == 16);

}  // namespace storagefs
