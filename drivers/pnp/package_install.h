#pragma once

#include <cstdint>

#include "cvwcommon/config_line.h"

namespace quords {

enum class PnpResult : std::uint32_t {
    Done = 0,
    Failure = 1,  // The error is set.
    ReplugKey = 4,
    RescanNeeded = 8,
};

// Hands the line's INF to Windows for the line's hardware id. Devices that are present get the new
// driver. Without any, a PnpPackage line stages the package in the driver store and prepares absent
// and failed devices to take it; a PnpPhantomsOnly line only prepares them. An update that Windows
// declines is logged and is no failure.
PnpResult InstallPnpDevice(const InstallLine& line);

}  // namespace quords
