#pragma once

// The device interfaces that the key drivers expose, one for each key and driver function. Nothing
// here logs or sets an error.

#include <windows.h>

#include <setupapi.h>

#include <cstdint>

#include "runtime/unique_handle.h"

namespace quords {

enum class InterfaceClass : std::uint32_t {
    UsbKey = 0,  // Every USB key, as soon as the bus driver has it.
    Auxiliary = 1,
    QuorKey = 2,
    QuorKeyAlternate = 3,
    KeyCommands = 4,
    QzkKey = 5,
    Hid = 6,
};

enum class EnumResult : std::uint32_t {
    Success = 0,
    NoMemory = 1,
    NoLibrary = 2,
    MissingFunction = 3,
    CallFailed = 4,
    NotPresent = 5,
    BufferTooSmall = 6,
    InvalidArgument = 7,
    HidAttributesUnreadable = 8,
};

// Null for an unknown class, and for Hid when the system's HID library does not answer.
const GUID* Cvw_GetDeviceClassGuid(InterfaceClass interface_class);

// Counts the present interfaces; none is NotPresent. InvalidArgument leaves `count` alone, and the
// other failures make it 0.
EnumResult Cvw_GetNumOfUSBDongles(InterfaceClass interface_class, std::uint32_t& count);

// The path of a present interface, counted from 0. `size` becomes the size with the NUL, also for
// BufferTooSmall.
EnumResult Cvw_GetDevicePath(InterfaceClass interface_class, std::uint32_t member, char* path,
                             std::uint32_t& size);

using InterfaceDetail = SP_DEVICE_INTERFACE_DETAIL_DATA_A;

// True stops the walk.
using InterfaceCallback = bool (*)(const InterfaceDetail& detail, void* context);

// Calls back for each interface that the DIGCF_ flags select; none is NotPresent.
EnumResult Cvw_EnumDeviceInterfaces(const GUID& class_guid, DWORD flags, InterfaceCallback callback,
                                    void* context);

// These load the libraries that the keys are found with. Empty on failure.
kvl::Module load_setup_library();
kvl::Module load_hid_library();

}  // namespace quords
