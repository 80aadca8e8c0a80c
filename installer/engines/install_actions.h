#pragma once

#include "cvwcommon/config_line.h"
#include "cvwcommon/status.h"

namespace quords {

// What the lines of one install ask for once the last of them has run.
struct InstallMarkers {
    bool replug = false;
    bool rescan = false;
};

// Carries out the line's action. Anything but Success has set the error, and ends the install.
Status run_install_action(const InstallLine& line, InstallMarkers& markers);

}  // namespace quords
