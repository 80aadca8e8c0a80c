#pragma once

// A storage volume of the vantry driver: four zones of the device, used as one range of bytes.
// Besides the statuses named here, calls give those of the device (drivers/vantry/vantry_device.h).
// One thread at a time uses a volume and its handles.

#include <array>
#include <cstdint>

#include "storagefs/channel.h"
#include "storagefs/vfs.h"

// The meaning of `flag` (0 or 1) and `reported` belongs to the driver.
struct vantry_zone {
    std::uint32_t size;
    std::uint32_t flag;
    std::uint32_t reported;
};
using vantry_zones = std::array<vantry_zone, storagefs::kZoneCount>;

struct vantry_volume {
    std::uint32_t flags;  // Those of the mount; 0 unless a file system is mounted.
    vantry_zones zones;
    void* mount_state;   // The file system's own.
    void* block_device;  // Likewise.
    int driver;          // Its slot in vfs_drivers, or kNoDriver.
};

namespace storagefs {

// The flags of vantry_mount. Check and FileSystem need Probe.
inline constexpr std::uint32_t kMountReadOnly = 0x1;
inline constexpr std::uint32_t kMountProbe = 0x2;
inline constexpr std::uint32_t kMountCheck = 0x4;
inline constexpr std::uint32_t kMountFileSystem = 0x8;

}  // namespace storagefs

// Opens the device and reads its zones, then probes, checks and mounts as `flags` ask; gives
// kUnknownFileSystem when no registered file system knows the volume. `parameter` is null or
// kMountParameterSize bytes for the driver.
vfs_status vantry_mount(vantry_volume** volume, std::uint32_t flags, const void* parameter);

// Close every file and directory first. When committing the zones fails, the volume stays mounted.
vfs_status vantry_unmount(vantry_volume* volume);
vfs_status vantry_unmount_commit(vantry_volume* volume);

// The first registered file system that knows the volume, else kNoDriver and 0. A volume whose file
// system is mounted gives kInvalidArgument.
vfs_status vantry_probe(vantry_volume* volume, int* driver, std::uint32_t* magic);

// Getting needs the device open, as it is while a volume exists. Setting opens it by itself.
vfs_status vantry_get_zones(vantry_zones* zones);
vfs_status vantry_set_zones(const vantry_zones* zones);

// A transfer that the device cuts short, or that reaches the end of the last zone, succeeds with a
// smaller count. A reply that claims more than can be true gives kIoError. `count` may be null.
vfs_status vantry_block_read(const vantry_volume* volume, std::uint32_t offset,
                             std::uint32_t length, std::uint32_t* count, void* buffer);
vfs_status vantry_block_write(const vantry_volume* volume, std::uint32_t offset,
                              std::uint32_t length, std::uint32_t* count, const void* buffer);

// Requests without data, named for their control codes. They need the device open.
vfs_status vantry_signal_0c();
vfs_status vantry_signal_88();
vfs_status vantry_signal_8c();
