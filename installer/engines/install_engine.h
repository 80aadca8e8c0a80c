#pragma once

#include <cstdint>

#include "cvwcommon/status.h"

namespace quords {

// Runs the work folder's install lines over the members that the cabinet passes have put in place,
// and records the installation. The first line that fails ends it.
Status qzks_InstallDrivers(std::uint32_t flags, bool setup_pending);

// Whether an install with these flags has to wait for Windows to finish installing devices. Logs
// nothing and sets no error. Asked once for each install, which refuses by that answer.
bool setup_pending(std::uint32_t flags);

}  // namespace quords
