#pragma once

#include "cvwcommon/config_line.h"
#include "cvwcommon/status.h"
#include "drivers/pnp/device_list.h"

namespace quords {

// Has the class installer take the device out of every hardware profile.
bool RemoveDevice(const DeviceList& list, Device& device);

// Removes the devices with the line's hardware id, and then their driver packages. A device or a
// package that stays is only logged. Failure has set the error.
Status UnInstallPnpDevice(const UninstallLine& line);

// The same, and whether a device with the id may still be there: one that could not be removed, or
// that could not be looked for.
Status UnInstallPnpDevice(const UninstallLine& line, bool& devices_stay);

}  // namespace quords
