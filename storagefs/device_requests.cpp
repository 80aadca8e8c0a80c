#include "storagefs/device_requests.h"

#include <algorithm>
#include <cstddef>

#include "drivers/vantry/vantry_device.h"
#include "runtime/bytes.h"
#include "runtime/heap.h"
#include "runtime/scope_guard.h"

namespace storagefs {
namespace {

constexpr std::uint32_t kHeaderSize = sizeof(TransferHeader);

vfs_status send(Request request, const void* input = nullptr, std::uint32_t input_length = 0,
                void* output = nullptr, std::uint32_t output_length = 0,
                std::uint32_t* returned = nullptr) {
    return static_cast<vfs_status>(quords::Cvw_VantryIoctl(
        static_cast<DWORD>(request), {static_cast<const std::byte*>(input), input_length},
        {static_cast<std::byte*>(output), output_length}, returned));
}

vfs_status send_zones(Request request, const vantry_zones& zones) {
    ZoneRecords records{};
    std::transform(zones.begin(), zones.end(), records.begin(), [](const vantry_zone& zone) {
        return ZoneRecord{.size = zone.size, .flags = zone.flag == 1 ? kZoneFlagBit : 0};
    });
    return send(request, records.data(), sizeof(records));
}

constexpr std::uint32_t padded(std::uint32_t length) {
    constexpr std::uint32_t kAlignment = 8;
    return (length + kAlignment - 1) / kAlignment * kAlignment;
}

// Each of these moves the piece that `request` describes, with room for it behind `request`.

vfs_status read_piece(TransferHeader& request, std::byte* bytes) {
    const std::uint32_t piece = request.length;
    std::uint32_t returned = 0;
    if (const vfs_status failure = send(Request::Read, &request, kHeaderSize, &request,
                                        kHeaderSize + padded(piece), &returned)) {
        return failure;
    }
    if (request.length > piece || returned < kHeaderSize + request.length) {
        return kIoError;
    }
    kvl_crt_memcpy(bytes, &request + 1, request.length);
    return kOk;
}

vfs_status write_piece(TransferHeader& request, const std::byte* bytes) {
    const std::uint32_t piece = request.length;
    auto* const data = static_cast<std::byte*>(kvl_crt_memcpy(&request + 1, bytes, piece));
    kvl_crt_memset(data + piece, 0, padded(piece) - piece);
    if (const vfs_status failure =
            send(Request::Write, &request, kHeaderSize + padded(piece), &request, kHeaderSize)) {
        return failure;
    }
    return request.length > piece ? kIoError : kOk;
}

// The largest piece of `length` bytes at `offset` that one request can move. Beyond the last zone
// it is empty.
TransferHeader next_piece(const vantry_zones& zones, std::uint64_t offset, std::uint32_t length) {
    for (std::uint32_t zone = 0; zone < kZoneCount; ++zone) {
        const std::uint32_t size = zones[zone].size;
        if (offset < size) {
            const auto inside = static_cast<std::uint32_t>(offset);
            return {zone, inside, std::min({length, size - inside, kMaxPiece}), 0};
        }
        offset -= size;
    }
    return {};
}

template <class Byte>
vfs_status transfer(const vantry_zones& zones, std::uint64_t offset, std::uint32_t length,
                    std::uint32_t& done, Byte* bytes,
                    vfs_status (*move_piece)(TransferHeader&, Byte*)) {
    done = 0;
    if (length == 0) {
        return kOk;
    }
    const kvl::HeapBlock<TransferHeader> request(static_cast<TransferHeader*>(
        kvl_crt_calloc(1, kHeaderSize + padded(std::min(length, kMaxPiece)))));
    if (!request) {
        return kOutOfMemory;
    }
    while (true) {
        *request = next_piece(zones, offset + done, length - done);
        const std::uint32_t piece = request->length;
        if (piece == 0) {
            return kOk;
        }
        if (const vfs_status failure = move_piece(*request, bytes + done)) {
            return failure;
        }
        done += request->length;
        if (request->length < piece) {
            return kOk;
        }
    }
}

}  // namespace

vfs_status open_device() {
    return static_cast<vfs_status>(quords::Cvw_VantryOpen());
}

void close_device() {
    quords::Cvw_VantryClose();
}

vfs_status send_mount_parameter(const void* parameter) {
    return send(Request::MountParameter, parameter, kMountParameterSize);
}

vfs_status commit_zones(const vantry_zones& zones) {
    return send_zones(Request::CommitZones, zones);
}

}  // namespace storagefs

using namespace storagefs;

vfs_status vantry_get_zones(vantry_zones* zones) {
    ZoneRecords records{};
    std::uint32_t returned = 0;
    if (const vfs_status failure =
            send(Request::GetZones, nullptr, 0, records.data(), sizeof(records), &returned)) {
        return failure;
    }
    if (returned != sizeof(records)) {
        return kIoError;
    }
    std::transform(records.begin(), records.end(), zones->begin(), [](const ZoneRecord& record) {
        return vantry_zone{record.size, (record.flags & kZoneFlagBit) != 0, record.reported};
    });
    return kOk;
}

vfs_status vantry_set_zones(const vantry_zones* zones) {
    if (const vfs_status failure = open_device()) {
        return failure;
    }
    const kvl::ScopeGuard release_device(close_device);
    return send_zones(Request::SetZones, *zones);
}

vfs_status vantry_block_read(const vantry_volume* volume, std::uint32_t offset,
                             std::uint32_t length, std::uint32_t* count, void* buffer) {
    std::uint32_t unwanted = 0;
    return transfer(volume->zones, offset, length, count != nullptr ? *count : unwanted,
                    static_cast<std::byte*>(buffer), read_piece);
}

vfs_status vantry_block_write(const vantry_volume* volume, std::uint32_t offset,
                              std::uint32_t length, std::uint32_t* count, const void* buffer) {
    std::uint32_t unwanted = 0;
    return transfer(volume->zones, offset, length, count != nullptr ? *count : unwanted,
                    static_cast<const std::byte*>(buffer), write_piece);
}

vfs_status vantry_signal_0c() {
    return send(Request::Signal0C);
}

vfs_status vantry_signal_88() {
    return send(Request::Signal88);
}

vfs_status vantry_signal_8c() {
    return send(Request::Signal8C);
}
