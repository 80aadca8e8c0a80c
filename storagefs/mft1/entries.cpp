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

// Stores the entry that mft1_alloc_entry gave. Its mark of allocation is memory's alone, so a
// failed store is taken back with the entry as the volume has it: free.
vfs_status store_allocated(mft1_fs& fs, std::uint16_t index, const mft1_entry& entry) {
    mft1_entry& held = fs.entries[index];
    return fs.write_through(fs.entry_offset(index), held, entry, as_free(held));
}

vfs_status store_new_directory(mft1_fs& fs, std::uint16_t index, mft1_entry entry) {
    entry.flags |= kEntryDirectory;
    entry.first = index;
    return store_allocated(fs, index, entry);
}

// Even an empty file owns a cluster.
vfs_status store_new_file(mft1_fs& fs, std::uint16_t index, mft1_entry entry) {
    std::uint16_t cluster = kNoCluster;
    if (const vfs_status failure = mft1_alloc_cluster(fs, cluster)) {
        return failure;
    }
    kvl::ScopeGuard give_back([&] {
        release_cluster(fs, cluster);
        restore_links(fs, cluster, 1);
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

// Lets the next sibling of `leaving` take its place behind `back`.
vfs_status move_up_successor(mft1_fs& fs, const mft1_entry& leaving, std::uint16_t back,
                             bool becomes_first) {
    mft1_entry successor = fs.entries[leaving.next];
    successor.back = back;
    if (becomes_first) {
        successor.flags |= kEntryFirst;
    }
    return store_entry(fs, leaving.next, successor);
}

vfs_status detach_root(mft1_fs& fs, std::uint16_t index) {
    const mft1_entry entry = fs.entries[index];
    if (entry.next == index) {
        return kOk;
    }
    if (const vfs_status failure = store_root(fs, entry.next)) {
        return failure;
    }
    return move_up_successor(fs, entry, entry.next, true);
}

vfs_status detach_other(mft1_fs& fs, std::uint16_t index) {
    const mft1_entry entry = fs.entries[index];
    const auto forward = entry.is_first() ? &mft1_entry::first : &mft1_entry::next;
    // A back link that is not answered would have an unrelated entry rewritten.
    if (!is_live(fs, entry.back) || fs.entries[entry.back].*forward != index) {
        return kBadDirectoryLink;
    }
    if (entry.next == index) {
        return relink(fs, entry.back, forward, entry.back);
    }
    if (const vfs_status failure = move_up_successor(fs, entry, entry.back, entry.is_first())) {
        return failure;
    }
    return relink(fs, entry.back, forward, entry.next);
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

vfs_status mft1_remove_entry(mft1_fs& fs, std::uint16_t index) {
    if (!fs.writable()) {
        return kReadOnly;
    }
    if (!is_live(fs, fs.entries[index].next)) {
        return kBadDirectoryLink;
    }
    const auto detach = index == fs.header.root ? detach_root : detach_other;
    if (const vfs_status failure = detach(fs, index)) {
        return failure;
    }
    if (const vfs_status failure = store_entry(fs, index, as_free(fs.entries[index]))) {
        return failure;
    }
    release_entry(fs, index);
    return fs.free_entries == fs.entry_count ? store_root(fs, 0) : kOk;
}

}  // namespace storagefs
