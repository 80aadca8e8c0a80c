#pragma once

// The calls of the volume layer that concern no volume.

#include <cstdint>

#include "storagefs/status.h"

// The version of this layer. Each pointer may be null.
void vantry_get_version(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build);

// Whether the storage driver answers a request for its version.
vfs_status vantry_ping_driver();

// A process-wide value that the layer keeps for its caller; 2 at first.
std::uint32_t vantry_get_setting();
void vantry_set_setting(std::uint32_t value);

// Places in the interface that have no work on this platform: an empty text, and success.
const char* vantry_get_description();
void vantry_reserved_0();
vfs_status vantry_reserved_1();
vfs_status vantry_reserved_2();
vfs_status vantry_reserved_3();
vfs_status vantry_reserved_4();
vfs_status vantry_reserved_5();
