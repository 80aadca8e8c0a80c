#pragma once

#include <windows.h>

#include <cfgmgr32.h>

#include "cvwcommon/config_line.h"
#include "drivers/pnp/package_install.h"

namespace quords {

using DeviceStatusQuery = decltype(::CM_Get_DevNode_Status);

// Windows remembers devices that were unplugged or failed to install, and would give them their old
// driver again. This has those with the line's hardware id installed afresh when they next appear.
// The SetupAPI table must be bound.
PnpResult prepare_phantom_devices(const InstallLine& line, DeviceStatusQuery* query_status);

}  // namespace quords
