#pragma once

#include <cstdint>

#include "cvwcommon/status.h"

namespace quords {

// The work of quords_Install: removes an installation of the same or an older version, keeping its
// install count, and installs this package. No other call can get in between.
Status install_or_update(std::uint32_t flags);

}  // namespace quords
