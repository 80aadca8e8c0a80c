#pragma once

// Changes to the directory table.

#include <cstdint>

#include "storagefs/mft1/lookup.h"
#include "storagefs/mft1/mount.h"

namespace storagefs {

// Replaces an entry, on the volume and in memory.
vfs_status store_entry(mft1_fs& fs, std::uint16_t index, const mft1_entry& entry);

// Marks the lowest free entry as in use, in memory only; kNoFreeEntry when there is none.
vfs_status mft1_alloc_entry(mft1_fs& fs, std::uint16_t& index);

enum class EntryKind { File, Directory };

// Makes an empty file or directory at a place that is not taken. Without room it changes nothing,
// and a creation that fails gives back the cluster it took unless the volume may yet hold the
// entry that leads to it.
vfs_status create_entry(mft1_fs& fs, const Place& place, EntryKind kind, std::uint32_t attributes,
                        std::uint16_t& index);

// Takes an entry out of its directory, where `holder` leads to it, and frees it. A file's clusters
// are left to the caller, who frees them only once this has succeeded.
vfs_status mft1_remove_entry(mft1_fs& fs, std::uint16_t index, const Holder& holder);

}  // namespace storagefs
