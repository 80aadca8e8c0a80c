#pragma once

// What mounting and unmounting need of the device.

#include "storagefs/volume.h"

namespace storagefs {

// Each open that succeeds wants its close.
vfs_status open_device();
void close_device();

vfs_status send_mount_parameter(const void* parameter);
vfs_status commit_zones(const vantry_zones& zones);

}  // namespace storagefs
