#pragma once

#include <cstdint>

// The result of a storage operation: one of the values below, or a status of the device, which is
// handed on as it came. Zero is success, so `if (const vfs_status failure = step())` tests a step.
using vfs_status = std::uint32_t;

namespace storagefs {

inline constexpr vfs_status kOk = 0;
inline constexpr vfs_status kNotFound = 2;
inline constexpr vfs_status kIoError = 5;
inline constexpr vfs_status kOutOfMemory = 12;
inline constexpr vfs_status kExists = 17;
inline constexpr vfs_status kNotDirectory = 20;
inline constexpr vfs_status kIsDirectory = 21;
inline constexpr vfs_status kInvalidArgument = 22;
inline constexpr vfs_status kNoSpace = 28;
inline constexpr vfs_status kReadOnly = 30;
inline constexpr vfs_status kNotEmpty = 66;

// Only the MFT1 core gives these.
inline constexpr vfs_status kBadMagic = 0x60001;
inline constexpr vfs_status kNoFreeEntry = 0x60002;
inline constexpr vfs_status kBadClusterLink = 0x60003;
inline constexpr vfs_status kBadDirectoryLink = 0x60004;
inline constexpr vfs_status kVolumeTooSmall = 0x60005;

// Only the volume layer gives these.
inline constexpr vfs_status kBeyondLastCluster = 84;
inline constexpr vfs_status kNotSupported = 222;
inline constexpr vfs_status kUnknownControlCode = 225;
inline constexpr vfs_status kOtherFailure = 65535;
inline constexpr vfs_status kUnknownFileSystem = 0x50002;
inline constexpr vfs_status kDamagedVolume = 0x50010;

}  // namespace storagefs
