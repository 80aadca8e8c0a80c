#pragma once

#include <cstdint>

#include "cvwcommon/status.h"

namespace quords {

// Runs the work folder's install lines over the members that the cabinet passes have put in place,
// and records the installation. The first line that fails ends it.
Status qzks_InstallDrivers(std::uint32_t flags);

// Refuses while Windows is installing devices, unless the flags say to go on.
Status check_no_pending_setup(std::uint32_t flags);

}  // namespace quords
