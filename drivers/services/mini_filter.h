#pragma once

#include <string>

#include "cvwcommon/status.h"

namespace quords {

// Creates the mini-filter's service with the values by which the Filter Manager attaches it: all of
// that, or nothing. A service that exists is left as it is.
Status qzks_InstallMiniFilter(const std::string& image_path);

}  // namespace quords
