#pragma once

// The Brenmoth driver's "Parameters" key. This package keeps one value there, "ZidoSpecial"; any
// other is the mark of the old Brenmoth package.

#include <cstdint>

#include "cvwcommon/status.h"

namespace quords {

// The work of quords_SetParameter.
Status set_brenmoth_parameter(std::uint32_t value);

// The last step of an install: sets the parameter and restarts the driver, so that it reads it. A
// driver that does not take the restart reads it when Windows next starts, so a restart is
// requested. Where the parameter cannot be set, as without the driver, the failure is only logged.
void set_parameter_after_install();

// Whether the key holds a value of the old package. Fails, setting no error, on a Windows that is
// neither 98, Me nor of the NT family; `found` is then left as it was.
Status qzks_HasOldBrenmothParams(bool& found);

}  // namespace quords
