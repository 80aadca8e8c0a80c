#pragma once

// Keeping in step with Windows' own device installation.

#include <cstdint>

namespace quords {

enum class PendingInstalls : std::uint32_t {
    None = 0,  // Also when this Windows cannot be asked.
    Pending = 1,
    NoSetupApi = 5,  // The error is set.
};

// Waits up to this long for Windows to finish installing devices.
PendingInstalls qzks_WaitNoPendingInstalls(std::uint32_t milliseconds);

// Has Windows enumerate the buses that keys sit on, so that it finds them without a re-plug. False
// when the functions for it are not available; a device that fails is only logged.
bool qzks_RescanDevices();

}  // namespace quords
