#pragma once

// The families of keys, which are told apart by their hardware ids. Nothing here logs or sets an
// error.

#include <windows.h>

#include <array>
#include <cstdint>

#include "drivers/keys/device_interfaces.h"

namespace quords {

enum class DeviceBit : std::uint32_t {
    UsbKey = 1,
    Reserved2 = 2,  // The reserved bits have no hardware id, so they are never found.
    Quor = 4,
    Brenmoth = 8,
    Reserved16 = 16,
    Qzk = 32,
};

// Null for a bit that has none.
const char* Cvw_GetHardwareIdPrefix(DeviceBit family);

// Whether a present device has an id that begins with the family's prefix, in exactly its case.
EnumResult Cvw_IsHardwareIdPresent(DeviceBit family, bool& found);

// Clears the bits of the families that are not present, and gives the installed driver package
// version, or 0.
EnumResult Cvw_GetPresentKeyFamilies(std::uint32_t& mask, std::uint32_t& version);

using EnumeratedValue = std::array<char, 256>;

// The data of the value with exactly this name. A missing key or value is Success with `size` 0.
EnumResult Cvw_RegReadValueByEnum(HKEY root, const char* path, const char* name,
                                  EnumeratedValue& data, std::uint32_t& size);

}  // namespace quords
