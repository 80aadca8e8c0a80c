#pragma once

// Finding the INF files behind the devices of a hardware id.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvwcommon/status.h"
#include "drivers/pnp/device_list.h"

namespace quords {

struct OemInfList {
    static constexpr std::size_t kCapacity = 10;

    [[nodiscard]] bool is_full() const { return paths.size() >= kCapacity; }

    std::vector<std::string> paths;
    std::uint64_t driver_version = 0;  // Of the driver whose INF was added last.
};

enum class InfSearch : std::uint32_t {
    CurrentInf = 0,     // Only the INF of the device's current driver.
    AllCompatible = 1,  // Also older copies: each INF from the same manufacturer and provider.
};

// Adds the INFs that the search finds for the device. True when its current driver was among them.
// Failures are only logged.
bool FindCurrentDriver(const DeviceList& list, Device& device, SP_DRVINFO_DATA_A& driver,
                       OemInfList& infs, InfSearch search);

// Searches the installed devices with this id up to the first whose current driver is found.
// Finding nothing is Success; Failure has set the error.
Status FindDeviceOemInfs(OemInfList& infs, std::string_view hardware_id, InfSearch search);

// The package version of the installed key drivers. Windows 98 and Me leave `version` alone;
// elsewhere it is written even when the result is Failure.
Status qzks_GetDriverPackageVersion(std::uint32_t& version);

}  // namespace quords
