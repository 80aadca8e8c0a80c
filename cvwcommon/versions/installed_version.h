#pragma once

#include <cstdint>
#include <string>

#include "cvwcommon/status.h"

namespace quords {

// The version word of a file (ANSI path), which for a ".vxd" stands in its header. 0 when it cannot
// be read; a ".vxd" then sets an error too.
std::uint16_t qzks_GetInstalledFileVersion(const std::string& path);

// The version word in the LE header of a Windows 9x virtual device driver.
Status Cvw_GetVxdVersion(const std::string& path, std::uint16_t& version);

// Virtual device drivers of major version 1 keep their minor as decimal digits, one in each nibble.
constexpr unsigned decimal_minor(unsigned digits) {
    return (digits >> 4) * 10 + (digits & 0xF);
}

}  // namespace quords
