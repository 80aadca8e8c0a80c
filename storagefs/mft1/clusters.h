#pragma once

// Cluster chains. Links come from the volume and may be damaged: what follows one gives
// kBadClusterLink when it leads out of the table, to a free cluster, or round in a circle.

#include <cstdint>

#include "storagefs/mft1/mount.h"

namespace storagefs {

inline constexpr std::uint16_t kNoCluster = 0;

// The cluster that follows `cluster`, or kNoCluster at the end of the chain.
vfs_status mft1_next_cluster(const mft1_fs& fs, std::uint16_t cluster, std::uint16_t& next);

// The cluster that holds byte `offset` of the chain from `first`, which must reach that far.
vfs_status mft1_walk_chain(const mft1_fs& fs, std::uint16_t first, std::uint32_t offset,
                           std::uint16_t& cluster);

// Whether the chain from `first` is sound up to its end.
vfs_status check_chain(const mft1_fs& fs, std::uint16_t first);

// How many clusters with consecutive numbers the chain has from `first` on: 1 to `limit`.
std::uint32_t run_length(const mft1_fs& fs, std::uint16_t first, std::uint32_t limit = UINT32_MAX);

// Makes the lowest free cluster a chain of one, in memory only; kNoSpace when there is none.
// release_cluster takes that back.
vfs_status mft1_alloc_cluster(mft1_fs& fs, std::uint16_t& cluster);
void release_cluster(mft1_fs& fs, std::uint32_t cluster);

// Writes the links of `count` consecutive clusters to the volume. restore_links writes them once
// more after a failure, when memory holds again what the volume should.
vfs_status store_links(mft1_fs& fs, std::uint16_t first, std::uint32_t count);
void restore_links(mft1_fs& fs, std::uint16_t first, std::uint32_t count);

// Appends `wanted` clusters, or as many as are free, to the chain that ends in `last`. On failure
// the chain ends in `last` again, and the clusters are free unless the volume may still lead to
// them: then they stay taken, lost rather than shared with the next file to take them.
vfs_status extend_chain(mft1_fs& fs, std::uint16_t last, std::uint32_t wanted,
                        std::uint32_t& added);

// Both want a chain that has passed check_chain. cut_chain frees all of it but `first`.
vfs_status mft1_free_chain(mft1_fs& fs, std::uint16_t first);
vfs_status cut_chain(mft1_fs& fs, std::uint16_t first);

}  // namespace storagefs
