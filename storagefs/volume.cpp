#include "storagefs/volume.h"

#include "runtime/heap.h"
#include "runtime/scope_guard.h"
#include "storagefs/device_requests.h"

using namespace storagefs;

namespace {

vfs_status describe_volume(vantry_volume& volume, std::uint32_t flags, const void* parameter) {
    volume.driver = kNoDriver;
    if (const vfs_status failure = vantry_get_zones(&volume.zones)) {
        return failure;
    }
    if (const vfs_status failure = parameter != nullptr ? send_mount_parameter(parameter) : kOk) {
        return failure;
    }
    std::uint32_t magic = 0;
    return (flags & kMountProbe) != 0 ? vantry_probe(&volume, &volume.driver, &magic) : kOk;
}

vfs_status start_file_system(vantry_volume& volume, std::uint32_t flags) {
    if ((flags & (kMountCheck | kMountFileSystem)) == 0) {
        return kOk;
    }
    if (volume.driver == kNoDriver) {
        return kUnknownFileSystem;
    }
    const vfs_driver_ops& driver = vfs_drivers[volume.driver];
    const vfs_status checked = (flags & kMountCheck) != 0 ? driver.check(&volume) : kOk;
    if (checked != kOk || (flags & kMountFileSystem) == 0) {
        return checked;
    }
    volume.flags = flags;
    return driver.mount(&volume, flags);
}

}  // namespace

vfs_status vantry_mount(vantry_volume** volume, std::uint32_t flags, const void* parameter) {
    if (const vfs_status failure = open_device()) {
        return failure;
    }
    kvl::ScopeGuard release_device(close_device);
    auto record = kvl::allocate<vantry_volume>();
    if (!record) {
        return kOutOfMemory;
    }
    if (const vfs_status failure = describe_volume(*record, flags, parameter)) {
        return failure;
    }
    if (const vfs_status failure = start_file_system(*record, flags)) {
        return failure;
    }
    release_device.dismiss();
    *volume = record.release();
    return kOk;
}

vfs_status vantry_unmount(vantry_volume* volume) {
    if ((volume->flags & kMountFileSystem) != 0) {
        vfs_drivers[volume->driver].unmount(volume);
    }
    close_device();
    kvl_crt_free(volume);
    return kOk;
}

vfs_status vantry_unmount_commit(vantry_volume* volume) {
    if (const vfs_status failure = commit_zones(volume->zones)) {
        return failure;
    }
    return vantry_unmount(volume);
}

vfs_status vantry_probe(vantry_volume* volume, int* driver, std::uint32_t* magic) {
    if (volume->mount_state != nullptr) {
        return kInvalidArgument;
    }
    *driver = kNoDriver;
    *magic = 0;
    for (int slot = 0; slot < kDriverSlots; ++slot) {
        const auto probe = vfs_drivers[slot].probe;
        if (const vfs_status failure = probe != nullptr ? probe(volume, magic) : kOk) {
            return failure;
        }
        if (*magic != 0) {
            *driver = slot;
            break;
        }
    }
    return kOk;
}
