#pragma once

// The Brenmoth driver's "Parameters" key. This package keeps one value there, "ZidoSpecial"; any
// other is the mark of the old Brenmoth package.

#include <cstdint>

#include "cvwcommon/status.h"

namespace quords {

// The work of quords_SetParameter.
Status set_brenmoth_parameter(std::uint32_t value);

Status qzks_HasOldBrenmothParams(bool& found);

}  // namespace quords
