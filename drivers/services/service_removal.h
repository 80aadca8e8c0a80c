#pragma once

#include <string>

#include "cvwcommon/config_line.h"
#include "cvwcommon/status.h"

namespace quords {

// Stops and deletes a service, with the licence manager's firewall rules or the vantry driver's
// trace and data. An absent service is no failure. One that takes the request but does not stop is
// deleted all the same; that is a failure, and sets the reboot-needed flag.
Status UnInstallService(const std::string& name);

// The same, and whether the service is still registered and will stay so after a restart too. A
// service that could not be looked at counts as one that stays.
Status UnInstallService(const std::string& name, bool& stays);

// UnInstallService of the line's service, provided that SetupAPI loads.
Status qzks_UninstallVantry(const UninstallLine& line);
Status qzks_UninstallVantry(const UninstallLine& line, bool& stays);

// When the line names the running vantry driver, asks it to allow its unloading. Always Success.
Status qzks_CustomDriverUnload(const UninstallLine& line);

}  // namespace quords
