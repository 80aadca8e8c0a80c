#include "storagefs/mft1/clusters.h"

#include <algorithm>

namespace storagefs {
namespace {

bool is_allocated(const mft1_fs& fs, std::uint32_t cluster) {
    return cluster != kNoCluster && cluster <= fs.cluster_count && fs.link(cluster) != kFreeLink;
}

// The cluster that follows a run in a sound chain, or kNoCluster.
std::uint16_t cluster_after(const mft1_fs& fs, std::uint16_t first, std::uint32_t count) {
    const std::uint32_t last = first + count - 1;
    return fs.link(last) == last ? kNoCluster : fs.link(last);
}

// Hands each run of a sound chain to `step`, which may free it, until a step fails.
template <class Step>
vfs_status for_each_run(mft1_fs& fs, std::uint16_t first, Step step) {
    while (first != kNoCluster) {
        const std::uint32_t count = run_length(fs, first);
        const std::uint16_t following = cluster_after(fs, first, count);
        if (const vfs_status failure = step(fs, first, count)) {
            return failure;
        }
        first = following;
    }
    return kOk;
}

vfs_status release_run(mft1_fs& fs, std::uint16_t first, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        release_cluster(fs, first + i);
    }
    return kOk;
}

vfs_status free_run(mft1_fs& fs, std::uint16_t first, std::uint32_t count) {
    release_run(fs, first, count);
    const vfs_status status = store_links(fs, first, count);
    if (status != kOk) {
        restore_links(fs, first, count);
    }
    return status;
}

// Gives back the clusters taken after `last` when they could not be stored. Once the joining link
// was written it may have landed, whole or in part, and only when its old value is written back
// does nothing on the volume lead to them any more: else they stay taken.
void give_back_extension(mft1_fs& fs, std::uint16_t last, bool joined) {
    const std::uint16_t fresh = fs.link(last);
    fs.link(last) = last;
    if (joined) {
        restore_links(fs, last, 1);
    }
    if (!fs.diverged) {
        // Runs that landed are freed on the volume too; another failure leaves them lost, no worse.
        static_cast<void>(mft1_free_chain(fs, fresh));
    }
}

// Takes a free cluster from the block of 256 that `last` lies in, the one after it if it can, so
// that the link which joins it to `last` changes only its low byte: no torn write can then leave
// that link half new. Without one there, the lowest free cluster.
vfs_status alloc_cluster_beside(mft1_fs& fs, std::uint16_t last, std::uint16_t& cluster) {
    constexpr std::uint32_t kBlock = 0x100;
    const std::uint32_t block = last & ~(kBlock - 1);
    for (std::uint32_t step = 1; step < kBlock; ++step) {
        const std::uint32_t candidate = block + (last + step) % kBlock;
        if (candidate != kNoCluster && candidate <= fs.last_usable_cluster() &&
            fs.link(candidate) == kFreeLink) {
            cluster = static_cast<std::uint16_t>(candidate);
            fs.link(cluster) = cluster;
            --fs.free_clusters;
            return kOk;
        }
    }
    return mft1_alloc_cluster(fs, cluster);
}

}  // namespace

vfs_status mft1_next_cluster(const mft1_fs& fs, std::uint16_t cluster, std::uint16_t& next) {
    if (!is_allocated(fs, cluster) || !is_allocated(fs, fs.link(cluster))) {
        return kBadClusterLink;
    }
    next = cluster_after(fs, cluster, 1);
    return kOk;
}

vfs_status mft1_walk_chain(const mft1_fs& fs, std::uint16_t first, std::uint32_t offset,
                           std::uint16_t& cluster) {
    const std::uint32_t steps = offset / fs.cluster_size;
    if (steps >= fs.cluster_count) {
        return kBadClusterLink;
    }
    cluster = first;
    for (std::uint32_t step = 0; step < steps; ++step) {
        if (const vfs_status failure = mft1_next_cluster(fs, cluster, cluster)) {
            return failure;
        }
    }
    return is_allocated(fs, cluster) ? kOk : kBadClusterLink;
}

vfs_status check_chain(const mft1_fs& fs, std::uint16_t first) {
    std::uint16_t cluster = first;
    for (std::uint32_t step = 0; step < fs.cluster_count; ++step) {
        if (const vfs_status failure = mft1_next_cluster(fs, cluster, cluster)) {
            return failure;
        }
        if (cluster == kNoCluster) {
            return kOk;
        }
    }
    return kBadClusterLink;
}

std::uint32_t run_length(const mft1_fs& fs, std::uint16_t first, std::uint32_t limit) {
    std::uint32_t count = 1;
    while (count < limit && fs.link(first + count - 1) == first + count &&
           is_allocated(fs, first + count)) {
        ++count;
    }
    return count;
}

vfs_status mft1_alloc_cluster(mft1_fs& fs, std::uint16_t& cluster) {
    for (; fs.lowest_free_cluster <= fs.last_usable_cluster(); ++fs.lowest_free_cluster) {
        if (fs.link(fs.lowest_free_cluster) == kFreeLink) {
            cluster = static_cast<std::uint16_t>(fs.lowest_free_cluster++);
            fs.link(cluster) = cluster;
            --fs.free_clusters;
            return kOk;
        }
    }
    return kNoSpace;
}

void release_cluster(mft1_fs& fs, std::uint32_t cluster) {
    fs.link(cluster) = kFreeLink;
    ++fs.free_clusters;
    fs.lowest_free_cluster = std::min(fs.lowest_free_cluster, cluster);
}

vfs_status store_links(mft1_fs& fs, std::uint16_t first, std::uint32_t count) {
    return fs.write(mft1_fs::link_offset(first), count * std::uint32_t{sizeof(Le16)},
                    &fs.link(first));
}

void restore_links(mft1_fs& fs, std::uint16_t first, std::uint32_t count) {
    fs.write_back(mft1_fs::link_offset(first), count * std::uint32_t{sizeof(Le16)},
                  &fs.link(first));
}

vfs_status extend_chain(mft1_fs& fs, std::uint16_t last, std::uint32_t wanted,
                        std::uint32_t& added) {
    std::uint16_t tail = last;
    std::uint16_t fresh = kNoCluster;
    for (added = 0; added < wanted; ++added) {
        if ((added == 0 ? alloc_cluster_beside(fs, last, fresh) : mft1_alloc_cluster(fs, fresh)) !=
            kOk) {
            break;
        }
        fs.link(tail) = fresh;
        tail = fresh;
    }
    if (added == 0) {
        return kOk;
    }
    // The link that joins the new clusters to the file goes alone and last, even where they
    // continue its run: no write that fails before it can leave the file leading to a cluster
    // that is free on the volume.
    vfs_status status = for_each_run(fs, fs.link(last), store_links);
    const bool joined = status == kOk;
    if (joined) {
        status = store_links(fs, last, 1);
    }
    if (status != kOk) {
        give_back_extension(fs, last, joined);
    }
    return status;
}

vfs_status mft1_free_chain(mft1_fs& fs, std::uint16_t first) {
    return for_each_run(fs, first, free_run);
}

vfs_status cut_chain(mft1_fs& fs, std::uint16_t first) {
    const std::uint16_t rest = cluster_after(fs, first, 1);
    if (rest == kNoCluster) {
        return kOk;
    }
    if (const vfs_status failure =
            fs.write_through(mft1_fs::link_offset(first), fs.link(first), Le16{first})) {
        return failure;
    }
    return mft1_free_chain(fs, rest);
}

}  // namespace storagefs
