#pragma once

// The client of the vantry secure-storage driver. The process shares one handle to its device.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/unique_handle.h"

namespace quords {

// The codes of the storage software, named after the Windows errors that they stand for.
enum class VantryError : std::uint32_t {
    None = 0,
    NotFound = 2,
    OutOfMemory = 12,
    InvalidParameter = 22,
    InvalidFunction = 222,
    NotSupported = 225,
    Unknown = 0xFFFF,
    InvalidHandle = 0x50001,
    InvalidLogonHours = 0x50004,
    ProcedureNotFound = 0x50005,
    BufferTooSmall = 0x50006,
    AccessDenied = 0x50007,
    DeviceIo = 0x50008,
    AlreadyExists = 0x50009,
    NotReady = 0x5000A,
    Checksum = 0x5000B,
    InvalidPassword = 0x5000C,
    MessageNotFound = 0x5000D,
    NoSystemResources = 0x5000E,
    WrongDisk = 0x5000F,
};

VantryError Cvw_VantryMapError(DWORD windows_error);

// A handle of the caller's own. Empty when the driver is not loaded.
kvl::Handle open_vantry_device();

// The shared handle stays open until each successful open has had its close.
VantryError Cvw_VantryOpen();
void Cvw_VantryClose();

// Opens the shared handle anew, without asking for a close.
VantryError Cvw_VantryOpenUncounted();

// Sends a request on the shared handle. What the driver leaves unwritten of the reply is zeroed; on
// failure that is all of it, and the count is 0.
VantryError Cvw_VantryIoctl(DWORD code, std::span<const std::byte> request,
                            std::span<std::byte> reply, std::uint32_t* returned = nullptr);

// Any target may be null. None is written on failure.
VantryError Cvw_VantryGetVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build,
                                 std::uint32_t* first_extra, std::uint32_t* second_extra);

}  // namespace quords
