#pragma once

#include <cstdint>

#include "cvwcommon/status.h"

namespace quords {

// Fill a quords_vendor_info or a quords_vendor_info_ex, under the two-call convention, from the
// vendor cabinet in the work folder. Without such a cabinet the list is empty and the size 0.
Status qzks_GetVendorInfo(void* buffer, std::uint32_t* size);
Status qzks_GetVendorInfoEx(void* buffer, std::uint32_t* size);

}  // namespace quords
