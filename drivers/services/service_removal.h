#pragma once

#include <span>
#include <string>

#include "cvwcommon/config_line.h"
#include "cvwcommon/status.h"

namespace quords {

// Stops and deletes a service, with the licence manager's firewall rules or the vantry driver's
// trace and data. An absent service is no failure. One that takes the request but does not stop is
// deleted all the same; that is a failure, and sets the reboot-needed flag.
Status UnInstallService(const std::string& name);

// What a removal leaves of a service: nothing, or one that only waits for the restart that was
// asked for; the service, registered still and after a restart too; or the service still running,
// since a running service needs it, with its files in use.
enum class ServiceLeft { Nothing, Registered, NeededByARunningService };

// The same, and what it left. A service that could not be looked at counts as registered.
Status UnInstallService(const std::string& name, ServiceLeft& left);

// A running service outside `ours` that needs the service `name`, directly or through others, and
// would so keep it from stopping; empty when there is none, the service is stopped or absent, or
// Windows cannot tell (which is logged).
std::string running_foreign_dependent(const std::string& name, std::span<const std::string> ours);

// UnInstallService of the line's service, provided that SetupAPI loads.
Status qzks_UninstallVantry(const UninstallLine& line);
Status qzks_UninstallVantry(const UninstallLine& line, ServiceLeft& left);

// When the line names the running vantry driver, asks it to allow its unloading. Always Success.
Status qzks_CustomDriverUnload(const UninstallLine& line);

}  // namespace quords
