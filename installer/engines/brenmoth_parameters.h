#pragma once

// The Brenmoth driver's "Parameters" key. This package keeps one value there, "ZidoSpecial"; any
// other is the mark of the old Brenmoth package.

#include <cstdint>

#include "cvwcommon/status.h"

namespace quords {

// The work of quords_SetParameter.
Status set_brenmoth_parameter(std::uint32_t value);

// Whether the key holds a value of the old package. Fails, setting no error, on a Windows that is
// neither 98, Me nor of the NT family; `found` is then left as it was.
Status qzks_HasOldBrenmothParams(bool& found);

}  // namespace quords
