#pragma once

#include "cvwcommon/config_line.h"
#include "cvwcommon/status.h"

namespace quords {

// Runs the DefaultInstall section of the line's INF and restarts the service that it installs, with
// the line's second service stopped meanwhile. A service that is up to date is left alone.
Status qzks_InstallInfDefault(const InstallLine& line);

}  // namespace quords
