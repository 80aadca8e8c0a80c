#pragma once

// MFT1 as a file system of the volume layer. Hand it to vfs_register_driver before mounting.

#include <cstdint>

#include "storagefs/vfs.h"

extern const vfs_driver_ops mft1_driver;

namespace storagefs {

// The control code that reports which clusters are in use. Its input, if any, is the u32 number of
// clusters to skip (more than there are gives kBeyondLastCluster). Its output, of 12 bytes or more,
// gets that number, the u32 number of clusters that remain, and a bit for each of those as far as
// there is room, lowest bit first.
inline constexpr std::uint32_t kControlClusterMap = 1;

}  // namespace storagefs

// A status of the MFT1 core as the volume layer reports it.
vfs_status mft1_error_to_status(vfs_status error);

vfs_status mft1_probe(vantry_volume* volume, std::uint32_t* magic);
