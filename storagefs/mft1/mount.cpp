/*
 * Builds the memory image of a volume and releases it again. The steps of mft1_mount depend on
 * their order: the header gives the geometry, the geometry gives the sizes of both tables, and the
 * free space is counted only after the repair, which may change links. mft1_check goes through the
 * same mount and then tests the ranges of the links that it left.
 */
#include "storagefs/mft1/mount.h"

#include <memory>
#include <span>

#include "runtime/heap.h"
#include "storagefs/mft1/mount_repair.h"

namespace storagefs {
namespace {

using Mount = std::unique_ptr<mft1_fs, decltype(&mft1_unmount)>;

vfs_status derive_geometry(mft1_fs& fs) {
    constexpr unsigned kOffsetBits = 32;
    // Shifting a 32-bit value by 32 or more is undefined, so this must come before cluster_size is
    // computed.
    if (fs.header.cluster_exponent >= kOffsetBits) {
        return kVolumeTooSmall;
    }
    fs.cluster_count = fs.header.clusters_minus_one + 1U;
    fs.entry_count = fs.header.entries_minus_one + 1U;
    fs.cluster_size = 1U << fs.header.cluster_exponent;

    // The product needs 64 bits: 65536 clusters of 65536 bytes make 2^32, which would wrap to 0 in
    // 32 bits. Since the device size has 32 bits, passing this test also shows that later volume
    // offsets fit in them.
    const std::uint64_t needed =
        fs.data_offset(1) + std::uint64_t{fs.cluster_size} * fs.cluster_count;
    return needed > fs.device.size ? kVolumeTooSmall : kOk;
}

vfs_status load_tables(mft1_fs& fs) {
    // Both pointers go into the record before either is tested, so that mft1_unmount can release
    // one table when the other could not be allocated.
    fs.links = kvl::allocate_array<Le16>(fs.cluster_count).release();
    fs.entries = kvl::allocate_array<mft1_entry>(fs.entry_count).release();
    if (fs.links == nullptr || fs.entries == nullptr) {
        return kOutOfMemory;
    }
    // The entries follow the links directly. With 100 clusters the links take 200 bytes from
    // offset 64, and the entries start at 264.
    const std::uint32_t links_end = fs.entry_offset(0);
    if (const vfs_status failure =
            fs.read(kClusterTableOffset, links_end - kClusterTableOffset, fs.links)) {
        return failure;
    }
    return fs.read(links_end, fs.data_offset(1) - links_end, fs.entries);
}

void count_free_space(mft1_fs& fs) {
    // Both start values lie above any real index, so std::min replaces them at the first free
    // item, and they remain when nothing is free.
    fs.lowest_free_cluster = mft1_fs::kNoFreeCluster;
    for (std::uint32_t cluster = 1; cluster <= fs.last_usable_cluster(); ++cluster) {
        if (fs.link(cluster) == kFreeLink) {
            ++fs.free_clusters;
            fs.lowest_free_cluster = std::min(fs.lowest_free_cluster, cluster);
        }
    }
    fs.lowest_free_entry = mft1_fs::kNoFreeIndex;
    for (std::uint32_t index = 0; index < fs.entry_count; ++index) {
        if (!fs.entries[index].in_use()) {
            ++fs.free_entries;
            fs.lowest_free_entry = std::min(fs.lowest_free_entry, index);
        }
    }
}

vfs_status check_link_ranges(const mft1_fs& fs) {
    for (const Le16 link : std::span(fs.links, fs.cluster_count)) {
        // Clusters count from 1, so a link equal to cluster_count is valid; entries count from 0,
        // so the test below uses >=.
        if (link > fs.cluster_count) {
            return kBadClusterLink;
        }
    }
    for (const mft1_entry& entry : std::span(fs.entries, fs.entry_count)) {
        if (entry.back >= fs.entry_count || entry.next >= fs.entry_count) {
            return kBadDirectoryLink;
        }
    }
    return kOk;
}

}  // namespace

vfs_status mft1_read_header(const mft1_blockdev& device, mft1_header& header) {
    if (const vfs_status failure =
            device.read(0, sizeof(header), nullptr, &header, device.context)) {
        return failure;
    }
    return header.magic == kMft1Magic ? kOk : kBadMagic;
}

}  // namespace storagefs

using namespace storagefs;

vfs_status mft1_mount(const mft1_blockdev* device, mft1_fs** fs) {
    // Until release() hands the record to the caller, each early return frees it and its tables
    // through mft1_unmount.
    Mount mount(kvl::allocate<mft1_fs>().release(), mft1_unmount);
    if (!mount) {
        return kOutOfMemory;
    }
    mount->device = *device;
    if (const vfs_status failure = mft1_read_header(*device, mount->header)) {
        return failure;
    }
    if (const vfs_status failure = derive_geometry(*mount)) {
        return failure;
    }
    if (const vfs_status failure = load_tables(*mount)) {
        return failure;
    }
    if (const vfs_status failure = repair_tables(*mount)) {
        return failure;
    }
    count_free_space(*mount);
    *fs = mount.release();
    return kOk;
}

vfs_status mft1_unmount(mft1_fs* fs) {
    kvl_crt_free(fs->links);
    kvl_crt_free(fs->entries);
    kvl_crt_free(fs);
    return kOk;
}

vfs_status mft1_check(const mft1_blockdev* device) {
    mft1_fs* fs = nullptr;
    if (const vfs_status failure = mft1_mount(device, &fs)) {
        return failure;
    }
    const Mount mount(fs, mft1_unmount);
    return check_link_ranges(*mount);
}
