// Opening, creating and removing files, and their position.

#include "storagefs/mft1/file.h"

#include "runtime/heap.h"
#include "storagefs/mft1/clusters.h"
#include "storagefs/mft1/entries.h"
#include "storagefs/mft1/lookup.h"

namespace storagefs {
namespace {

// Brings the open handles of entry `index` up to date: the clusters they know, and a freed entry,
// may soon be another file's.
void notify_handles(const mft1_fs& fs, std::uint16_t index) {
    for (mft1_file* file = fs.open_files; file != nullptr; file = file->next_open) {
        if (file->index == index) {
            file->cached = {};
            file->chain_checked = false;
            file->removed = file->removed || !file->entry().in_use();
        }
    }
}

vfs_status resolve_file(const mft1_fs& fs, mft1_path path, std::uint16_t& index) {
    if (const vfs_status failure = mft1_resolve(fs, path, index)) {
        return failure;
    }
    return fs.entries[index].is_directory() ? kIsDirectory : kOk;
}

vfs_status cut_back(mft1_fs& fs, std::uint16_t index, std::uint32_t attributes) {
    mft1_entry entry = fs.entries[index];
    if (const vfs_status failure = check_chain(fs, entry.first)) {
        return failure;
    }
    entry.size = 0;
    entry.flags =
        static_cast<std::uint8_t>((entry.flags & ~kAttributeMask) | (attributes & kAttributeMask));
    // The entry goes first: a failing device then leaves an empty file with clusters to spare,
    // where the other order would leave a size that the cut chain no longer holds.
    if (const vfs_status failure = store_entry(fs, index, entry)) {
        return failure;
    }
    notify_handles(fs, index);
    return cut_chain(fs, entry.first);
}

vfs_status create_file(mft1_fs& fs, mft1_path path, std::uint32_t attributes,
                       std::uint16_t& index) {
    Place place{};
    if (const vfs_status failure = find_place(fs, path, place)) {
        return failure;
    }
    if (place.kind != Place::Kind::Taken) {
        return create_entry(fs, place, EntryKind::File, attributes, index);
    }
    index = place.index;
    return fs.entries[index].is_directory() ? kIsDirectory : cut_back(fs, index, attributes);
}

}  // namespace
}  // namespace storagefs

using namespace storagefs;

vfs_status mft1_open(mft1_fs* fs, mft1_path path, std::uint32_t attributes, std::uint32_t flags,
                     mft1_file** file) {
    const bool read_only = (flags & kOpenReadOnly) != 0;
    const bool create = (flags & kOpenCreate) != 0;
    if (!read_only && !fs->writable()) {
        return kReadOnly;
    }
    if (read_only && create) {
        return kInvalidArgument;
    }
    if (const vfs_status refusal = create ? fs->may_change() : kOk) {
        return refusal;
    }
    std::uint16_t index = 0;
    if (const vfs_status failure =
            create ? create_file(*fs, path, attributes, index) : resolve_file(*fs, path, index)) {
        return failure;
    }
    auto handle = kvl::allocate<mft1_file>();
    if (!handle) {
        return kOutOfMemory;
    }
    *handle = {.fs = fs, .index = index, .flags = flags, .next_open = fs->open_files};
    *file = fs->open_files = handle.release();
    return kOk;
}

void mft1_close(mft1_file* file) {
    mft1_file** link = &file->fs->open_files;
    while (*link != file) {
        link = &(*link)->next_open;
    }
    *link = file->next_open;
    kvl_crt_free(file);
}

vfs_status mft1_unlink(mft1_fs* fs, mft1_path path) {
    if (const vfs_status refusal = fs->may_change()) {
        return refusal;
    }
    std::uint16_t index = 0;
    Holder holder{};
    if (const vfs_status failure = resolve_held(*fs, path, index, holder)) {
        return failure;
    }
    if (fs->entries[index].is_directory()) {
        return kIsDirectory;
    }
    const std::uint16_t first = fs->entries[index].first;
    if (const vfs_status failure = check_chain(*fs, first)) {
        return failure;
    }
    // The entry goes first: a failing device then loses clusters at worst, where the other order
    // would leave a file that shares its clusters with the next one to be created.
    const vfs_status status = mft1_remove_entry(*fs, index, holder);
    notify_handles(*fs, index);
    return status == kOk ? mft1_free_chain(*fs, first) : status;
}

vfs_status mft1_seek(mft1_file* file, std::int32_t offset, std::uint32_t origin) {
    if (file->removed) {
        return kNotFound;
    }
    const auto distance = static_cast<std::uint32_t>(offset);
    switch (origin) {
    case kSeekStart:
        file->position = distance;
        return kOk;
    case kSeekCurrent:
        file->position += distance;
        return kOk;
    case kSeekEnd:
        file->position = file->entry().size + distance;
        return kOk;
    default:
        return kInvalidArgument;
    }
}

vfs_status mft1_tell(const mft1_file* file, std::uint32_t* position) {
    *position = file->position;
    return kOk;
}
