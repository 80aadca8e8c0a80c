#include "storagefs/mft1/entries.h"

#include <algorithm>
#include <cstddef>

#include "runtime/scope_guard.h"
#include "storagefs/mft1/clusters.h"

namespace storagefs {
namespace {

vfs_status store_root(mft1_fs& fs, std::uint16_t index) {
    return fs.write_through(offsetof(mft1_header, root), fs.header.root, Le16{index});
}

// Points one link of entry `index` at `target`.
vfs_status relink(mft1_fs& fs, std::uint16_t index, Le16 mft1_entry::*link, std::uint16_t target) {
    mft1_entry entry = fs.entries[index];
    entry.*link = target;
    return store_entry(fs, index, entry);
}

mft1_entry as_free(mft1_entry entry) {
    entry.flags &= static_cast<std::uint8_t>(~kEntryInUse);
    return entry;
}

// Frees an entry in memory only.
void release_entry(mft1_fs& fs, std::uint16_t index) {
    fs.entries[index] = as_free(fs.entries[index]);
    ++fs.free_entries;
    fs.lowest_free_entry = std::min<std::uint32_t>(fs.lowest_free_entry, index);
}

mft1_entry new_entry(const Place& place, std::uint16_t index, std::uint32_t attributes) {
    const std::uint8_t first = place.kind == Place::Kind::AfterSibling ? 0 : kEntryFirst;
    return {.number = place.number,
            .flags = static_cast<std::uint8_t>(kEntryInUse | first | (attributes & kAttributeMask)),
            .back = place.kind == Place::Kind::FirstOnVolume ? index : place.index,
            .next = index};
}

// Stores the entry that mft1_alloc_entry gave. It goes whole but free first, and is then marked in
// use by its flags byte alone, which cannot tear: no failure on the way can leave it in use with
// the size or links of the entry that was freed there before. Its mark of allocation is memory's
// alone, so each failed store is taken back with the entry as the volume has it: free.
vfs_status store_allocated(mft1_fs& fs, std::uint16_t index, const mft1_entry& entry) {
    mft1_entry& held = fs.entries[index];
    const mft1_entry unused = as_free(entry);
    if (const vfs_status failure =
            fs.write_through(fs.entry_offset(index), held, unused, as_free(held))) {
        return failure;
    }
    return fs.write_through(fs.entry_offset(index) + std::uint32_t{offsetof(mft1_entry, flags)},
                            held.flags, entry.flags, unused.flags);
}

vfs_status store_new_directory(mft1_fs& fs, std::uint16_t index, mft1_entry entry) {
    entry.flags |= kEntryDirectory;
    entry.first = index;
    return store_allocated(fs, index, entry);
}

// Even an empty file owns a cluster. When the entry cannot be stored, the cluster is free again,
// but only while the volume is known to hold no entry that leads to it; else it stays lost.
vfs_status store_new_file(mft1_fs& fs, std::uint16_t index, mft1_entry entry) {
    std::uint16_t cluster = kNoCluster;
    if (const vfs_status failure = mft1_alloc_cluster(fs, cluster)) {
        return failure;
    }
    kvl::ScopeGuard give_back([&] {
        if (!fs.diverged) {
            release_cluster(fs, cluster);
            restore_links(fs, cluster, 1);
        }
    });
    if (const vfs_status failure = store_links(fs, cluster, 1)) {
        return failure;
    }
    entry.first = cluster;
    if (const vfs_status failure = store_allocated(fs, index, entry)) {
        return failure;
    }
    give_back.dismiss();
    return kOk;
}

vfs_status attach(mft1_fs& fs, const Place& place, std::uint16_t index) {
    if (place.kind == Place::Kind::FirstOnVolume) {
        // The root of an empty volume is elsewhere only after a removal that was left half done.
        return fs.header.root == index ? kOk : store_root(fs, index);
    }
    const bool first = place.kind == Place::Kind::FirstInDirectory;
    return relink(fs, place.index, first ? &mft1_entry::first : &mft1_entry::next, index);
}

bool is_live(const mft1_fs& fs, std::uint16_t index) {
    return index < fs.entry_count && fs.entries[index].in_use();
}

// Gives the next sibling of a leaving entry the back link and the mark of a first entry that it
// takes over. No lookup follows a back link, so a failure here leaves every list readable.
vfs_status move_up_successor(mft1_fs& fs, std::uint16_t successor, std::uint16_t back,
                             bool becomes_first) {
    mft1_entry entry = fs.entries[successor];
    entry.back = back;
    if (becomes_first) {
        entry.flags |= kEntryFirst;
    }
    return store_entry(fs, successor, entry);
}

// The root moves last, once its new entry is marked as the first, so that a mount which finds the
// root torn can tell the entry that was leaving by that mark on an entry that no link leads to.
vfs_status detach_root(mft1_fs& fs, std::uint16_t successor) {
    if (const vfs_status failure = move_up_successor(fs, successor, successor, true)) {
        return failure;
    }
    return store_root(fs, successor);
}

// Points what leads to the leaving entry at its successor, or at itself when there is none.
vfs_status detach_held(mft1_fs& fs, const Holder& holder, std::uint16_t next, bool has_next) {
    const bool directory = holder.kind == Holder::Kind::Directory;
    const auto forward = directory ? &mft1_entry::first : &mft1_entry::next;
    if (const vfs_status failure =
            relink(fs, holder.index, forward, has_next ? next : holder.index)) {
        return failure;
    }
    return has_next ? move_up_successor(fs, next, holder.index, directory) : kOk;
}

vfs_status detach(mft1_fs& fs, std::uint16_t index, const Holder& holder) {
    const std::uint16_t next = fs.entries[index].next;
    const bool has_next = next != index;
    if (holder.kind != Holder::Kind::Root) {
        return detach_held(fs, holder, next, has_next);
    }
    return has_next ? detach_root(fs, next) : kOk;
}

}  // namespace

vfs_status store_entry(mft1_fs& fs, std::uint16_t index, const mft1_entry& entry) {
    return fs.write_through(fs.entry_offset(index), fs.entries[index], entry);
}

vfs_status mft1_alloc_entry(mft1_fs& fs, std::uint16_t& index) {
    for (; fs.lowest_free_entry < fs.entry_count; ++fs.lowest_free_entry) {
        if (!fs.entries[fs.lowest_free_entry].in_use()) {
            index = static_cast<std::uint16_t>(fs.lowest_free_entry++);
            fs.entries[index].flags |= kEntryInUse;
            --fs.free_entries;
            return kOk;
        }
    }
    return kNoFreeEntry;
}

vfs_status create_entry(mft1_fs& fs, const Place& place, EntryKind kind, std::uint32_t attributes,
                        std::uint16_t& index) {
    if (const vfs_status failure = mft1_alloc_entry(fs, index)) {
        return failure;
    }
    const auto store = kind == EntryKind::File ? store_new_file : store_new_directory;
    if (const vfs_status failure = store(fs, index, new_entry(place, index, attributes))) {
        release_entry(fs, index);
        return failure;
    }
    ++fs.entries_made;
    return attach(fs, place, index);
}

vfs_status mft1_remove_entry(mft1_fs& fs, std::uint16_t index, const Holder& holder) {
    if (const vfs_status refusal = fs.may_change()) {
        return refusal;
    }
    if (!is_live(fs, fs.entries[index].next)) {
        return kBadDirectoryLink;
    }
    if (const vfs_status failure = detach(fs, index, holder)) {
        return failure;
    }
    if (const vfs_status failure = store_entry(fs, index, as_free(fs.entries[index]))) {
        return failure;
    }
    release_entry(fs, index);
    return fs.free_entries == fs.entry_count ? store_root(fs, 0) : kOk;
}

}  // namespace storagefs
