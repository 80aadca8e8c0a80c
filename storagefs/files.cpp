#include "storagefs/files.h"

#include "runtime/heap.h"
#include "storagefs/volume.h"

using namespace storagefs;

namespace {

template <auto Operation, class... Arguments>
vfs_status on_volume(vantry_volume* volume, Arguments... arguments) {
    if ((volume->flags & kMountFileSystem) == 0) {
        return kInvalidArgument;
    }
    return (vfs_drivers[volume->driver].*Operation)(volume, arguments...);
}

// A handle exists only on a mounted volume.
template <class Handle>
const vfs_driver_ops& driver_of(const Handle* handle) {
    return vfs_drivers[handle->volume->driver];
}

}  // namespace

vfs_status vantry_open(vantry_volume* volume, vfs_path path, std::uint32_t flags,
                       vantry_file** file) {
    auto handle = kvl::allocate<vantry_file>();
    if (!handle) {
        return kOutOfMemory;
    }
    handle->volume = volume;
    if (const vfs_status failure =
            on_volume<&vfs_driver_ops::open>(volume, path, flags, handle.get())) {
        return failure;
    }
    *file = handle.release();
    return kOk;
}

void vantry_close(vantry_file* file) {
    driver_of(file).close(file);
}

vfs_status vantry_read(vantry_file* file, void* buffer, std::uint32_t length,
                       std::uint32_t* count) {
    return driver_of(file).read(file, buffer, length, count);
}

vfs_status vantry_write(vantry_file* file, const void* buffer, std::uint32_t length,
                        std::uint32_t* count) {
    return driver_of(file).write(file, buffer, length, count);
}

vfs_status vantry_seek(vantry_file* file, std::int32_t offset, std::uint32_t origin) {
    return driver_of(file).seek(file, offset, origin);
}

vfs_status vantry_tell(vantry_file* file, std::uint32_t* position) {
    return driver_of(file).tell(file, position);
}

vfs_status vantry_unlink(vantry_volume* volume, vfs_path path) {
    return on_volume<&vfs_driver_ops::unlink>(volume, path);
}

vfs_status vantry_mkdir(vantry_volume* volume, vfs_path path, std::uint32_t attributes) {
    return on_volume<&vfs_driver_ops::mkdir>(volume, path, attributes);
}

vfs_status vantry_rmdir(vantry_volume* volume, vfs_path path) {
    return on_volume<&vfs_driver_ops::rmdir>(volume, path);
}

vfs_status vantry_stat(vantry_volume* volume, vfs_path path, vfs_stat* record) {
    return on_volume<&vfs_driver_ops::stat>(volume, path, record);
}

vfs_status vantry_statfs(vantry_volume* volume, vfs_statfs* record) {
    return on_volume<&vfs_driver_ops::statfs>(volume, record);
}

vfs_status vantry_opendir(vantry_volume* volume, vfs_path path, vantry_dir** dir) {
    return on_volume<&vfs_driver_ops::opendir>(volume, path, dir);
}

vfs_status vantry_readdir(vantry_dir* dir, const vfs_stat** record) {
    return driver_of(dir).readdir(dir, record);
}

void vantry_rewinddir(vantry_dir* dir) {
    driver_of(dir).rewinddir(dir);
}

void vantry_closedir(vantry_dir* dir) {
    driver_of(dir).closedir(dir);
}

vfs_status vantry_control(vantry_volume* volume, std::uint32_t code, const void* input,
                          std::uint32_t input_length, void* output, std::uint32_t output_length) {
    return on_volume<&vfs_driver_ops::control>(volume, code, input, input_length, output,
                                               output_length);
}
