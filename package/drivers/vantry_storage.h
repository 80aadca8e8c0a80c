#pragma once

#include "package/drivers/driver.h"

namespace stand_in {

// The vantry driver's storage channel: four zones in memory, of 64 KiB each unless set smaller.
// Their contents last until the driver is unloaded.
NTSTATUS answer_storage_request(Request& request);

}  // namespace stand_in
