#pragma once

// Whether an install or uninstall may touch this system. The servers of the older key lines must
// not run, because they hold the drivers that are about to be replaced.

#include <cstdint>

#include "cvwcommon/status.h"

namespace quords {

// Refuses an unsupported Windows, a caller who is no administrator, and a running old server.
Status qzks_CheckContext(std::uint32_t flags);

// The last of these on the NT family, where it matters only while the Brenmoth driver runs. With
// QUORDS_FLAG_STOP_OLD_SERVERS it first tries to stop them.
Status qzks_CheckOldServers(std::uint32_t flags);

// Starts those that are installed, whether or not the check stopped them. Failures are ignored.
void start_old_servers();

}  // namespace quords
