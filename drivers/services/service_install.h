#pragma once

// The install lines that put a service in place, whether it is new or already running. After a
// failure the service may be left stopped.

#include <windows.h>

#include <string>

#include "cvwcommon/config_line.h"
#include "cvwcommon/status.h"

namespace quords {

// Installs a kernel driver, unless the loaded one is at least as new as the line's. A loaded driver
// that is current still gets what the line adds after the start: its second service started, and
// for the vantry driver the trace and the storage-driver lists.
Status qzks_InstallSysService(InstallLine line);

// The line's member name is the installed program, and its target name the new copy beside it.
Status qzks_InstallLicenceManagerService(InstallLine line);

// Stops what is in the way, puts the file in place, and starts the service and the line's second
// service. A service that does not stop also sets the reboot-needed flag. The description may be
// null. From the start on, the line names its service in lower case, the name under which it is
// created and started; only the mini-filter keeps its name as written.
Status InstallService(InstallLine& line, const std::string& display_name,
                      const std::string& image_path, DWORD type, const char* description);

}  // namespace quords
