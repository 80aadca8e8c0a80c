#pragma once

// From paths to entries of the directory table, without asking the device. A link that leads out
// of the table or round in a circle gives kBadDirectoryLink.

#include <cstdint>

#include "storagefs/mft1/mount.h"

namespace storagefs {

// Looks for `number` from entry `start` on. With kNotFound, `index` is the last entry visited.
vfs_status mft1_find_sibling(const mft1_fs& fs, std::uint16_t start, std::uint32_t number,
                             std::uint16_t& index);

// The entry that `path` names, which is in use; else kNotFound or kNotDirectory.
vfs_status mft1_resolve(const mft1_fs& fs, mft1_path path, std::uint16_t& index);

// The field that leads to an entry from the top: the header's root, a directory's first child, or
// the next link of the sibling before it. A removal follows the links that lead to the entry, and
// never its back link, which a removal that was left half done may have left pointing elsewhere.
struct Holder {
    enum class Kind { Root, Directory, Sibling };

    Kind kind;
    std::uint16_t index;  // The directory or the sibling; the entry itself for the root.
};

// As mft1_resolve, and what leads to the entry.
vfs_status resolve_held(const mft1_fs& fs, mft1_path path, std::uint16_t& index, Holder& holder);

// The entry that all but the last number of `path` name; the root index for a top-level path.
vfs_status mft1_resolve_parent(const mft1_fs& fs, mft1_path path, std::uint16_t& index);

// Where the entry of a path is, or where it would go.
struct Place {
    enum class Kind { Taken, AfterSibling, FirstInDirectory, FirstOnVolume };

    Kind kind;
    std::uint16_t index;   // The entry itself, the last sibling or the empty directory.
    std::uint32_t number;  // The path's last number.
};

// Depth 0 has no number to create and gives kInvalidArgument.
vfs_status find_place(const mft1_fs& fs, mft1_path path, Place& place);

}  // namespace storagefs
