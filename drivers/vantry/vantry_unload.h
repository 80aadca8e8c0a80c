#pragma once

// The vantry driver stays loaded until it has been asked to allow its unloading. A driver that does
// not know the request needs no asking.

#include "cvwcommon/status.h"

namespace quords {

// Sets the reboot-needed flag when the driver refuses or its device does not open. Always Success.
Status qzks_AllowVantryUnload();

// False when the driver refuses. Sets no flag.
bool TryAllowVantryUnload();

}  // namespace quords
