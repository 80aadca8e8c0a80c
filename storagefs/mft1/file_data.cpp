// Reading and writing the bytes of a file.

#include <algorithm>
#include <cstddef>

#include "storagefs/mft1/clusters.h"
#include "storagefs/mft1/file.h"

namespace storagefs {
namespace {

constexpr std::uint32_t kZeroPiece = 2048;

// `bytes` is not 0.
std::uint32_t clusters_for(const mft1_fs& fs, std::uint32_t bytes) {
    return (bytes - 1) / fs.cluster_size + 1;
}

// The chain is walked to its end once for each handle. Links that this mount writes lead only to
// clusters that were free, so no circle can form later.
vfs_status check_chain_once(mft1_file& file) {
    if (!file.chain_checked) {
        if (const vfs_status failure = check_chain(*file.fs, file.entry().first)) {
            return failure;
        }
        file.chain_checked = true;
    }
    return kOk;
}

// Moves the file's cached cluster to the one that holds byte `position`.
vfs_status locate(mft1_file& file, std::uint32_t position) {
    if (const vfs_status failure = check_chain_once(file)) {
        return failure;
    }
    const mft1_fs& fs = *file.fs;
    if (position / fs.cluster_size >= fs.cluster_count) {
        return kBadClusterLink;
    }
    const bool ahead = file.cached.cluster != kNoCluster && position >= file.cached.offset;
    const ChainCursor from = ahead ? file.cached : ChainCursor{0, file.entry().first};
    std::uint16_t cluster = kNoCluster;
    if (const vfs_status failure =
            mft1_walk_chain(fs, from.cluster, position - from.offset, cluster)) {
        return failure;
    }
    file.cached = {position - position % fs.cluster_size, cluster};
    return kOk;
}

// Takes `position` up to `end`, with one call of move(volume offset, length) for each run of
// consecutive clusters on the way.
template <class Move>
vfs_status transfer(mft1_file& file, std::uint32_t& position, std::uint32_t end, Move move) {
    const mft1_fs& fs = *file.fs;
    while (position < end) {
        if (const vfs_status failure = locate(file, position)) {
            return failure;
        }
        const auto [offset, first] = file.cached;
        const std::uint32_t count = run_length(fs, first, clusters_for(fs, end - offset));
        const std::uint32_t stop = std::min(end, offset + count * fs.cluster_size);
        if (const vfs_status failure =
                move(fs.data_offset(first) + (position - offset), stop - position)) {
            return failure;
        }
        file.cached = {offset + (count - 1) * fs.cluster_size,
                       static_cast<std::uint16_t>(first + count - 1)};
        position = stop;
    }
    return kOk;
}

// Follows the chain from `cursor` until it holds `end` bytes or has no more clusters. The chain has
// been checked; the bound only keeps stored bytes from ever leading the walk on.
vfs_status follow_chain(const mft1_fs& fs, ChainCursor& cursor, std::uint32_t end) {
    while (cursor.offset + fs.cluster_size < end) {
        std::uint16_t next = kNoCluster;
        const vfs_status status = mft1_next_cluster(fs, cursor.cluster, next);
        if (status != kOk || next == kNoCluster) {
            return status;
        }
        cursor = {cursor.offset + fs.cluster_size, next};
        if (cursor.offset / fs.cluster_size >= fs.cluster_count) {
            return kBadClusterLink;
        }
    }
    return kOk;
}

// Lengthens the chain to hold `end` bytes, and lowers `end` to what it holds if space runs out.
vfs_status make_room(mft1_file& file, std::uint32_t& end) {
    mft1_fs& fs = *file.fs;
    const std::uint32_t size = file.entry().size;
    const std::uint32_t last_byte = size == 0 ? 0 : size - 1;
    if (const vfs_status failure = locate(file, std::min(file.position, last_byte))) {
        return failure;
    }
    ChainCursor tail = file.cached;
    if (const vfs_status failure = follow_chain(fs, tail, end)) {
        return failure;
    }
    const std::uint32_t held = tail.offset + fs.cluster_size;
    if (held >= end) {
        return kOk;
    }
    if (held < size) {
        return kBadClusterLink;
    }
    std::uint32_t added = 0;
    const vfs_status status = extend_chain(fs, tail.cluster, clusters_for(fs, end - held), added);
    end = std::min(end, held + added * fs.cluster_size);
    return status;
}

vfs_status write_zeros(const mft1_fs& fs, std::uint32_t offset, std::uint32_t length) {
    static constexpr std::byte kZeros[kZeroPiece] = {};
    vfs_status status = kOk;
    for (std::uint32_t done = 0; status == kOk && done < length; done += kZeroPiece) {
        status = fs.write(offset + done, std::min(length - done, kZeroPiece), kZeros);
    }
    return status;
}

// Readies the file for a write that ends beyond its size; `end` is as for make_room.
vfs_status prepare_growth(mft1_file& file, std::uint32_t& end) {
    const vfs_status status = make_room(file, end);
    if (status != kOk || (file.flags & kOpenLeaveGaps) != 0) {
        return status;
    }
    std::uint32_t gap = file.entry().size;
    return transfer(file, gap, std::min(file.position, end),
                    [&](std::uint32_t offset, std::uint32_t length) {
                        return write_zeros(*file.fs, offset, length);
                    });
}

vfs_status grow_size_to_position(const mft1_file& file) {
    if (file.position <= file.entry().size) {
        return kOk;
    }
    constexpr std::uint32_t kSizeField = offsetof(mft1_entry, size);
    return file.fs->write_through(file.fs->entry_offset(file.index) + kSizeField, file.entry().size,
                                  FileSize{file.position});
}

// Takes the position of a failed write back to the end of what it wrote within the size, so that
// the count reports only bytes that can be read.
vfs_status keep_readable(mft1_file& file, std::uint32_t start, vfs_status failure) {
    file.position = std::max(start, std::min<std::uint32_t>(file.position, file.entry().size));
    return failure;
}

vfs_status read_bytes(mft1_file& file, std::byte* bytes, std::uint32_t length) {
    if (file.removed) {
        return kNotFound;
    }
    const std::uint32_t start = file.position;
    const std::uint32_t size = file.entry().size;
    const std::uint32_t end = start < size ? start + std::min(length, size - start) : start;
    return transfer(file, file.position, end, [&](std::uint32_t offset, std::uint32_t run) {
        return file.fs->read(offset, run, bytes + (file.position - start));
    });
}

vfs_status check_write(const mft1_file& file, std::uint32_t length) {
    if (const vfs_status refusal = file.fs->may_change()) {
        return refusal;
    }
    if (file.removed) {
        return kNotFound;
    }
    return std::uint64_t{file.position} + length > kMaxFileSize ? kNoSpace : kOk;
}

vfs_status write_bytes(mft1_file& file, const std::byte* bytes, std::uint32_t length) {
    if (const vfs_status refusal = check_write(file, length)) {
        return refusal;
    }
    const std::uint32_t start = file.position;
    std::uint32_t end = start + length;
    if (const vfs_status failure = end > file.entry().size ? prepare_growth(file, end) : kOk) {
        return failure;
    }
    const bool fits = end == start + length;
    if (!fits && end <= start) {
        return kNoSpace;
    }
    const auto write_run = [&](std::uint32_t offset, std::uint32_t run) {
        return file.fs->write(offset, run, bytes + (file.position - start));
    };
    const vfs_status moved = transfer(file, file.position, end, write_run);
    if (moved != kOk && file.position == start) {
        return moved;
    }
    // The runs before a failed one are written, and the count says so: the size must cover them
    // too, or a retry from the position reached would take them for a gap and zero them.
    if (const vfs_status failure = grow_size_to_position(file)) {
        return keep_readable(file, start, moved != kOk ? moved : failure);
    }
    if (moved != kOk) {
        return moved;
    }
    return fits ? kOk : kNoSpace;
}

}  // namespace
}  // namespace storagefs

vfs_status mft1_read(mft1_file* file, void* buffer, std::uint32_t length, std::uint32_t* count) {
    const std::uint32_t start = file->position;
    const vfs_status status = storagefs::read_bytes(*file, static_cast<std::byte*>(buffer), length);
    if (count != nullptr) {
        *count = file->position - start;
    }
    return status;
}

vfs_status mft1_write(mft1_file* file, const void* buffer, std::uint32_t length,
                      std::uint32_t* count) {
    const std::uint32_t start = file->position;
    const vfs_status status =
        storagefs::write_bytes(*file, static_cast<const std::byte*>(buffer), length);
    if (count != nullptr) {
        *count = file->position - start;
    }
    return status;
}
