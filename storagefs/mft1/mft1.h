#pragma once

// MFT1: a small file system of numbered files and directories on a block device.
//
// Its tables stay in memory while it is mounted, and each change is on the device before the call
// returns. A failing device write ends a call with the device's status and may leave it half done.
// A table write that fails, though part of it may have landed, is written back once as memory has
// it, so that a new mount finds what memory holds unless the device fails again. When it does, a
// call that would change the volume gives kIoError until the volume is mounted anew.
// A mount reads past what a torn write can leave, in memory and without writing; docs/mft1.md says
// how. A call may still give kBadClusterLink for a file that has no cluster of its own, and one
// that changes the volume gives kReadOnly without a write callback. One thread at a time uses a
// mount.

#include <cstdint>

#include "storagefs/mft1/format.h"
#include "storagefs/status.h"

// The depth, then that many numbers from the top level down. Depth 0 is the top level itself for
// mft1_opendir, and elsewhere names the first top-level entry.
using mft1_path = const std::uint32_t*;

// The core never asks for a count: a callback that gives 0 must have moved all `length` bytes.
struct mft1_blockdev {
    vfs_status (*read)(std::uint32_t offset, std::uint32_t length, std::uint32_t* count,
                       void* buffer, void* context);
    // Null for a read-only volume.
    vfs_status (*write)(std::uint32_t offset, std::uint32_t length, std::uint32_t* count,
                        const void* buffer, void* context);
    std::uint32_t size;
    void* context;
};

struct mft1_fs;
struct mft1_file;
struct mft1_dir;

namespace storagefs {

// The flags of mft1_open. kOpenReadOnly lets a file open on a volume without a write callback; it
// does not keep the handle from writing, which only such a volume refuses.
inline constexpr std::uint32_t kOpenReadOnly = 0x1;
inline constexpr std::uint32_t kOpenCreate = 0x2;     // Also cuts an existing file back to empty.
inline constexpr std::uint32_t kOpenLeaveGaps = 0x8;  // A write past the end does not zero the gap.

// The origins of mft1_seek.
inline constexpr std::uint32_t kSeekStart = 0;
inline constexpr std::uint32_t kSeekCurrent = 1;
inline constexpr std::uint32_t kSeekEnd = 2;

}  // namespace storagefs

// Gives kBadMagic for a foreign volume, and kVolumeTooSmall when the device cannot hold what the
// header describes. Close every file and directory before unmounting.
vfs_status mft1_mount(const mft1_blockdev* device, mft1_fs** fs);
vfs_status mft1_unmount(mft1_fs* fs);

// Whether the volume mounts and its cluster and sibling links lie inside their tables, as the mount
// reads them past what a torn write left.
vfs_status mft1_check(const mft1_blockdev* device);

// `*entry` points at a copy that lasts until the next call, and is null at the end of the listing.
// A listing passes over entries that are removed meanwhile. It loses its place, and wants a rewind,
// when the entry it gave last is removed and something is created before the next call.
vfs_status mft1_opendir(mft1_fs* fs, mft1_path path, mft1_dir** dir);
vfs_status mft1_readdir(mft1_dir* dir, const mft1_entry** entry);
void mft1_rewinddir(mft1_dir* dir);
void mft1_closedir(mft1_dir* dir);

// A creation that finds no room (kNoFreeEntry, kNoSpace) changes nothing. A handle stays safe when
// its file is cut back or removed: it sees the new size, or gives kNotFound.
vfs_status mft1_open(mft1_fs* fs, mft1_path path, std::uint32_t attributes, std::uint32_t flags,
                     mft1_file** file);
void mft1_close(mft1_file* file);

// `count` may be null; it receives the bytes moved, also on failure, and the position moves as
// far. A write that fails counts only what it left readable, so that a retry may go on from the
// position. When the volume fills up, a write stores what fits and gives kNoSpace. One that would
// end beyond kMaxFileSize gives kNoSpace and stores nothing. A file whose chain leads out of the
// table, to a free cluster or round in a circle gives kBadClusterLink, and nothing is moved.
vfs_status mft1_read(mft1_file* file, void* buffer, std::uint32_t length, std::uint32_t* count);
vfs_status mft1_write(mft1_file* file, const void* buffer, std::uint32_t length,
                      std::uint32_t* count);

// The position is unsigned and may lie beyond the end of the file.
vfs_status mft1_seek(mft1_file* file, std::int32_t offset, std::uint32_t origin);
vfs_status mft1_tell(const mft1_file* file, std::uint32_t* position);

vfs_status mft1_unlink(mft1_fs* fs, mft1_path path);
vfs_status mft1_mkdir(mft1_fs* fs, mft1_path path, std::uint32_t attributes);
vfs_status mft1_rmdir(mft1_fs* fs, mft1_path path);
vfs_status mft1_stat(const mft1_fs* fs, mft1_path path, mft1_entry* entry);
