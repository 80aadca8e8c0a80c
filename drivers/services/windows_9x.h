#pragma once

// The steps for Windows 98 and Me, which have no services. None of them sets an error.

#include "cvwcommon/config_line.h"
#include "cvwcommon/status.h"

namespace quords {

// In these two, the line's service name is the path to open.
bool qzks_CheckVxdLoaded(const InstallLine& line);
bool qzks_CheckFileFree(const InstallLine& line);

// Starts the licence manager, and has Windows start it from now on.
Status qzks_StartLicenceManager9x(const InstallLine& line);

// Runs the line's stop command and takes that registration out. A command that has not ended after
// a minute is a failure, but the registration still goes.
Status qzks_StopLicenceManager9x(const UninstallLine& line);

}  // namespace quords
