#pragma once

// Files and directories of a volume. Each call goes to the file system that was mounted on it, and
// gives kInvalidArgument when there is none.

#include <cstdint>

#include "storagefs/vfs.h"

// `flags` holds the four attribute bits, and kVfsReadOnly, kVfsCreate and kVfsLeaveGaps.
vfs_status vantry_open(vantry_volume* volume, vfs_path path, std::uint32_t flags,
                       vantry_file** file);
void vantry_close(vantry_file* file);
vfs_status vantry_read(vantry_file* file, void* buffer, std::uint32_t length, std::uint32_t* count);
vfs_status vantry_write(vantry_file* file, const void* buffer, std::uint32_t length,
                        std::uint32_t* count);
// The origin is 0 for the start, 1 for the current position and 2 for the end.
vfs_status vantry_seek(vantry_file* file, std::int32_t offset, std::uint32_t origin);
vfs_status vantry_tell(vantry_file* file, std::uint32_t* position);

vfs_status vantry_unlink(vantry_volume* volume, vfs_path path);
vfs_status vantry_mkdir(vantry_volume* volume, vfs_path path, std::uint32_t attributes);
vfs_status vantry_rmdir(vantry_volume* volume, vfs_path path);
vfs_status vantry_stat(vantry_volume* volume, vfs_path path, vfs_stat* record);
vfs_status vantry_statfs(vantry_volume* volume, vfs_statfs* record);

// `*record` lasts until the next call, and is null at the end of the listing.
vfs_status vantry_opendir(vantry_volume* volume, vfs_path path, vantry_dir** dir);
vfs_status vantry_readdir(vantry_dir* dir, const vfs_stat** record);
void vantry_rewinddir(vantry_dir* dir);
void vantry_closedir(vantry_dir* dir);

// A request whose codes the file system defines.
vfs_status vantry_control(vantry_volume* volume, std::uint32_t code, const void* input,
                          std::uint32_t input_length, void* output, std::uint32_t output_length);
