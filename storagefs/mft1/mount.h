#pragma once

// The inside of a mounted MFT1 volume.

#include <algorithm>
#include <cstdint>

#include "storagefs/mft1/mft1.h"

struct mft1_fs {
    static constexpr std::uint32_t kNoFreeCluster = 0xFFFFFFFF;
    static constexpr std::uint32_t kNoFreeIndex = 0x10000;

    mft1_blockdev device;
    mft1_header header;
    std::uint32_t cluster_count;
    std::uint32_t entry_count;
    std::uint32_t cluster_size;

    // Nothing below a "lowest" value is free, so searches start there.
    std::uint32_t free_clusters;
    std::uint32_t lowest_free_cluster;
    std::uint32_t free_entries;
    std::uint32_t lowest_free_entry;

    std::uint32_t entries_made;  // Since the mount. Tells a listing that its list may have grown.

    // Whether the mount read past damage, cutting links or sizes in memory; see mount_repair.h.
    bool repaired;
    // Set once a write that takes back a refused one fails too: the volume may then hold what
    // memory does not, and a change built on memory could be lost to a new mount.
    bool diverged;

    // The record owns both tables.
    storagefs::Le16* links;
    mft1_entry* entries;
    mft1_file* open_files;

    [[nodiscard]] bool writable() const { return device.write != nullptr; }

    // Whether a call may change the volume: kReadOnly without a write callback, and kIoError once
    // memory and volume may disagree, until a new mount reads the volume afresh.
    [[nodiscard]] vfs_status may_change() const {
        if (!writable()) {
            return storagefs::kReadOnly;
        }
        return diverged ? storagefs::kIoError : storagefs::kOk;
    }

    // A volume may have 65536 clusters, but no 16-bit link can name the last of those.
    [[nodiscard]] std::uint32_t last_usable_cluster() const {
        return std::min<std::uint32_t>(cluster_count, UINT16_MAX);
    }

    [[nodiscard]] storagefs::Le16& link(std::uint32_t cluster) { return links[cluster - 1]; }
    [[nodiscard]] std::uint16_t link(std::uint32_t cluster) const { return links[cluster - 1]; }

    // Where things lie on the volume. Mounting has made sure that all of it fits in 32 bits.
    [[nodiscard]] static std::uint32_t link_offset(std::uint32_t cluster) {
        return storagefs::kClusterTableOffset + (cluster - 1) * std::uint32_t{sizeof(links[0])};
    }
    [[nodiscard]] std::uint32_t entry_offset(std::uint32_t index) const {
        return link_offset(cluster_count + 1) + index * std::uint32_t{sizeof(mft1_entry)};
    }
    [[nodiscard]] std::uint32_t data_offset(std::uint32_t cluster) const {
        return entry_offset(entry_count) + (cluster - 1) * cluster_size;
    }

    vfs_status read(std::uint32_t offset, std::uint32_t length, void* buffer) const {
        return device.read(offset, length, nullptr, buffer, device.context);
    }
    vfs_status write(std::uint32_t offset, std::uint32_t length, const void* buffer) const {
        return device.write(offset, length, nullptr, buffer, device.context);
    }

    // For a write that failed, and may yet have landed in part: writes once more what the volume
    // should hold there, so that it agrees with memory again. When the device fails this too, the
    // mount knows no longer what the volume holds, and refuses further changes. The caller
    // reports the first failure, so the status of this one is of no further use.
    void write_back(std::uint32_t offset, std::uint32_t length, const void* held) {
        if (write(offset, length, held) != storagefs::kOk) {
            diverged = true;
        }
    }

    // Writes `value` at `offset` and only then into `cached`, its place in memory, so that later
    // calls never build on a change that the device has refused. A refused write is taken back
    // with `before`, what the volume held there.
    template <class Record>
    vfs_status write_through(std::uint32_t offset, Record& cached, const Record& value,
                             const Record& before) {
        const vfs_status status = write(offset, sizeof(value), &value);
        if (status == storagefs::kOk) {
            cached = value;
        } else {
            write_back(offset, sizeof(before), &before);
        }
        return status;
    }
    template <class Record>
    vfs_status write_through(std::uint32_t offset, Record& cached, const Record& value) {
        return write_through(offset, cached, value, cached);
    }
};

namespace storagefs {

// Gives kBadMagic when the volume is not an MFT1 volume.
vfs_status mft1_read_header(const mft1_blockdev& device, mft1_header& header);

}  // namespace storagefs
