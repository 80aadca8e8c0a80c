#pragma once

#include <cstdint>

#include "cvwcommon/status.h"

namespace quords {

// Fill a quords_info or a quords_info_ex, under the two-call convention, from the install lines in
// the work folder. The work files are deleted afterwards.
Status qzks_GetInfo(void* buffer, std::uint32_t* size);
Status qzks_GetInfoEx(void* buffer, std::uint32_t* size);

}  // namespace quords
