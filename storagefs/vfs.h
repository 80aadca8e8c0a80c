#pragma once

// What a file system offers to the volume layer, and the registry of file systems.

#include <cstdint>

#include "storagefs/status.h"

struct vantry_volume;

// The depth, then that many numbers from the top level down.
using vfs_path = const std::uint32_t*;

// An open file. The layer allocates it, and the file system's close frees it.
struct vantry_file {
    vantry_volume* volume;
    void* driver_file;
};

// How every file system's directory handle begins.
struct vantry_dir {
    vantry_volume* volume;
};

struct vfs_stat {
    static constexpr std::uint32_t kSizeMask = 0x00FFFFFF;
    static constexpr unsigned kAttributeShift = 24;  // Four bits, as given at creation.
    static constexpr std::uint32_t kDirectory = 0x10000000;
    static constexpr std::uint32_t kCallerBits = 0xE0000000;  // Left as they were.

    std::uint32_t number;
    std::uint32_t attributes;
};
static_assert(sizeof(vfs_stat) == 8);

struct vfs_statfs {
    std::uint32_t magic;
    std::uint32_t cluster_size;
    std::uint32_t clusters;
    std::uint32_t free_clusters;
    std::uint32_t entries;
    std::uint32_t free_entries;
};
static_assert(sizeof(vfs_statfs) == 24);

namespace storagefs {

// The flags of an open, above the four attribute bits that a created file gets.
inline constexpr std::uint32_t kVfsReadOnly = 0x10;
inline constexpr std::uint32_t kVfsCreate = 0x20;
inline constexpr std::uint32_t kVfsLeaveGaps = 0x80;

inline constexpr int kNoDriver = -1;
inline constexpr int kDriverSlots = 2;

}  // namespace storagefs

struct vfs_driver_ops {
    vfs_status (*mount)(vantry_volume* volume, std::uint32_t flags);
    void (*unmount)(vantry_volume* volume);
    vfs_status (*opendir)(vantry_volume* volume, vfs_path path, vantry_dir** dir);
    vfs_status (*readdir)(vantry_dir* dir, const vfs_stat** record);
    void (*rewinddir)(vantry_dir* dir);
    void (*closedir)(vantry_dir* dir);
    vfs_status (*open)(vantry_volume* volume, vfs_path path, std::uint32_t flags,
                       vantry_file* file);
    void (*close)(vantry_file* file);
    vfs_status (*unlink)(vantry_volume* volume, vfs_path path);
    vfs_status (*read)(vantry_file* file, void* buffer, std::uint32_t length, std::uint32_t* count);
    vfs_status (*write)(vantry_file* file, const void* buffer, std::uint32_t length,
                        std::uint32_t* count);
    vfs_status (*seek)(vantry_file* file, std::int32_t offset, std::uint32_t origin);
    vfs_status (*tell)(vantry_file* file, std::uint32_t* position);
    vfs_status (*reserved)();
    vfs_status (*mkdir)(vantry_volume* volume, vfs_path path, std::uint32_t attributes);
    vfs_status (*rmdir)(vantry_volume* volume, vfs_path path);
    vfs_status (*statfs)(vantry_volume* volume, vfs_statfs* record);
    // A magic of 0 says that the volume holds another file system.
    vfs_status (*probe)(vantry_volume* volume, std::uint32_t* magic);
    vfs_status (*stat)(vantry_volume* volume, vfs_path path, vfs_stat* record);
    vfs_status (*control)(vantry_volume* volume, std::uint32_t code, const void* input,
                          std::uint32_t input_length, void* output, std::uint32_t output_length);
    vfs_status (*check)(vantry_volume* volume);

    bool operator==(const vfs_driver_ops&) const = default;
};
static_assert(sizeof(vfs_driver_ops) == 21 * sizeof(void*));

// The registry, empty at first and not locked: register before mounting. A slot without a probe is
// free.
extern vfs_driver_ops vfs_drivers[storagefs::kDriverSlots];

// Copies the table into a free slot, unless one already has its probe. Gives the slot, or kNoDriver
// when both are taken.
int vfs_register_driver(const vfs_driver_ops* table);

// Gives kOtherFailure when no slot equals the table in every operation.
vfs_status vfs_unregister_driver(const vfs_driver_ops* table);
