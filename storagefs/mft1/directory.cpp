// Making, removing and listing directories.

#include "runtime/heap.h"
#include "storagefs/mft1/entries.h"
#include "storagefs/mft1/lookup.h"

struct mft1_dir {
    enum class State : std::uint32_t { Directory, TopLevelUnread, TopLevel };

    mft1_fs* fs;
    mft1_entry entry;  // The copy handed out last.
    State state;
    std::uint16_t index;
    std::uint16_t cursor;
    // The steps taken since the mount's `entries_made` was last seen to change.
    std::uint32_t steps;
    std::uint32_t entries_made;
};

namespace storagefs {
namespace {

// Counts a step. False after more steps than the table has entries, with no entry made in between:
// the siblings then form a circle.
bool count_step(mft1_dir& dir) {
    if (dir.entries_made != dir.fs->entries_made) {
        dir.entries_made = dir.fs->entries_made;
        dir.steps = 0;
    }
    if (dir.steps == dir.fs->entry_count) {
        return false;
    }
    ++dir.steps;
    return true;
}

// Moves the cursor on by one link; `moved` is false at the end of the listing.
vfs_status step(mft1_dir& dir, bool& moved) {
    const mft1_fs& fs = *dir.fs;
    const mft1_entry& current = fs.entries[dir.cursor];
    const bool at_directory = dir.state == mft1_dir::State::Directory && dir.cursor == dir.index;
    const std::uint16_t candidate = at_directory ? current.first : current.next;
    // A directory that was removed after it was opened may have left its entry to a file.
    moved = candidate != dir.cursor && (!at_directory || current.is_directory());
    if (!moved) {
        return kOk;
    }
    if (candidate >= fs.entry_count || !count_step(dir)) {
        return kBadDirectoryLink;
    }
    dir.cursor = candidate;
    return kOk;
}

// Entries removed since the last call keep their links, and are passed over.
vfs_status advance(mft1_dir& dir, bool& found) {
    vfs_status status = kOk;
    do {
        status = step(dir, found);
    } while (status == kOk && found && !dir.fs->entries[dir.cursor].in_use());
    return status;
}

// The root is looked up only now, because it moves when the first entry is removed.
vfs_status start_top_level(mft1_dir& dir, bool& found) {
    constexpr std::uint32_t kFirstEntry[] = {0};
    const vfs_status status = mft1_resolve(*dir.fs, kFirstEntry, dir.cursor);
    found = status == kOk;
    if (found) {
        dir.state = mft1_dir::State::TopLevel;
    }
    return status == kNotFound ? kOk : status;
}

vfs_status resolve_directory(const mft1_fs& fs, mft1_path path, std::uint16_t& index) {
    if (const vfs_status failure = mft1_resolve(fs, path, index)) {
        return failure;
    }
    return fs.entries[index].is_directory() ? kOk : kNotDirectory;
}

}  // namespace
}  // namespace storagefs

using namespace storagefs;

vfs_status mft1_mkdir(mft1_fs* fs, mft1_path path, std::uint32_t attributes) {
    if (const vfs_status refusal = fs->may_change()) {
        return refusal;
    }
    Place place{};
    if (const vfs_status failure = find_place(*fs, path, place)) {
        return failure;
    }
    if (place.kind == Place::Kind::Taken) {
        return kExists;
    }
    std::uint16_t index = 0;
    return create_entry(*fs, place, EntryKind::Directory, attributes, index);
}

vfs_status mft1_rmdir(mft1_fs* fs, mft1_path path) {
    if (const vfs_status refusal = fs->may_change()) {
        return refusal;
    }
    std::uint16_t index = 0;
    Holder holder{};
    if (const vfs_status failure = resolve_held(*fs, path, index, holder)) {
        return failure;
    }
    if (!fs->entries[index].is_directory()) {
        return kNotDirectory;
    }
    return fs->entries[index].first == index ? mft1_remove_entry(*fs, index, holder) : kNotEmpty;
}

vfs_status mft1_stat(const mft1_fs* fs, mft1_path path, mft1_entry* entry) {
    std::uint16_t index = 0;
    if (const vfs_status failure = mft1_resolve(*fs, path, index)) {
        return failure;
    }
    *entry = fs->entries[index];
    return kOk;
}

vfs_status mft1_opendir(mft1_fs* fs, mft1_path path, mft1_dir** dir) {
    const bool top_level = path[0] == 0;
    std::uint16_t index = fs->header.root;
    if (const vfs_status failure = top_level ? kOk : resolve_directory(*fs, path, index)) {
        return failure;
    }
    auto handle = kvl::allocate<mft1_dir>();
    if (!handle) {
        return kOutOfMemory;
    }
    *handle = {.fs = fs,
               .state = top_level ? mft1_dir::State::TopLevelUnread : mft1_dir::State::Directory,
               .index = index,
               .cursor = index};
    *dir = handle.release();
    return kOk;
}

vfs_status mft1_readdir(mft1_dir* dir, const mft1_entry** entry) {
    *entry = nullptr;
    bool found = false;
    const auto find_next =
        dir->state == mft1_dir::State::TopLevelUnread ? start_top_level : advance;
    const vfs_status status = find_next(*dir, found);
    if (status == kOk && found) {
        dir->entry = dir->fs->entries[dir->cursor];
        *entry = &dir->entry;
    }
    return status;
}

void mft1_rewinddir(mft1_dir* dir) {
    dir->cursor = dir->index;
    dir->steps = 0;
    if (dir->state == mft1_dir::State::TopLevel) {
        dir->state = mft1_dir::State::TopLevelUnread;
    }
}

void mft1_closedir(mft1_dir* dir) {
    kvl_crt_free(dir);
}
