#include "package/drivers/vantry_storage.h"

#include <array>

namespace stand_in {
namespace {

constexpr ULONG kReadRequest = 0x857A0004;
constexpr ULONG kWriteRequest = 0x857A0008;
constexpr ULONG kSetZonesRequest = 0x857A0010;
constexpr ULONG kCommitZonesRequest = 0x857A0014;
constexpr ULONG kGetZonesRequest = 0x857A0018;
constexpr ULONG kMountParameterRequest = 0x857A0044;

constexpr std::uint32_t kZoneRoom = 64 * 1024;
constexpr std::uint32_t kMaxPiece = 32768;
constexpr std::size_t kMountParameterSize = 16;

struct Zone {
    std::uint32_t size = kZoneRoom;
    std::uint32_t flags = 0;
    std::uint32_t reported = 0;
};
using Zones = std::array<Zone, 4>;

struct Transfer {
    std::uint32_t zone;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t reserved;
};

constinit Zones zones;
std::byte store[std::tuple_size_v<Zones>][kZoneRoom];

NTSTATUS set_zones(const Request& request) {
    Zones wanted;
    if (!request.read(wanted)) {
        return STATUS_INVALID_PARAMETER;
    }
    for (const Zone& zone : wanted) {
        if (zone.size > kZoneRoom) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    zones = wanted;
    return STATUS_SUCCESS;
}

// The bytes that the request names. Null unless they lie in one zone and fit into `data_buffer`.
std::byte* find_piece(const Request& request, std::span<const std::byte> data_buffer,
                      Transfer& piece) {
    const bool valid = request.read(piece) && piece.zone < zones.size() &&
                       piece.length <= kMaxPiece &&
                       std::uint64_t{piece.offset} + piece.length <= zones[piece.zone].size &&
                       data_buffer.size() >= sizeof(piece) + piece.length;
    return valid ? store[piece.zone] + piece.offset : nullptr;
}

NTSTATUS read(Request& request) {
    Transfer piece{};
    const std::byte* const bytes = find_piece(request, request.output, piece);
    if (bytes == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    RtlCopyMemory(request.output.data() + sizeof(piece), bytes, piece.length);
    const NTSTATUS status = request.reply(piece);
    request.replied += piece.length;
    return status;
}

NTSTATUS write(Request& request) {
    Transfer piece{};
    std::byte* const bytes = find_piece(request, request.input, piece);
    if (bytes == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    RtlCopyMemory(bytes, request.input.data() + sizeof(piece), piece.length);
    return request.reply(piece);
}

}  // namespace

NTSTATUS answer_storage_request(Request& request) {
    switch (request.code) {
    case kReadRequest:
        return read(request);
    case kWriteRequest:
        return write(request);
    case kGetZonesRequest:
        return request.reply(zones);
    case kSetZonesRequest:
    case kCommitZonesRequest:
        return set_zones(request);
    case kMountParameterRequest:
        return request.input.size() == kMountParameterSize ? STATUS_SUCCESS
                                                           : STATUS_INVALID_PARAMETER;
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

}  // namespace stand_in
