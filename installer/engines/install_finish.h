#pragma once

#include <cstdint>

#include "cvwcommon/status.h"

namespace quords {

// Ends an install whose lines came to `status`: records it unless it failed, and cleans up either
// way. Gives that status, or Failure when the record could not be written.
Status qzks_FinishInstall(Status status, std::uint32_t flags) noexcept;

// Adds one to the install count, unless the flags say not to.
Status count_install(std::uint32_t flags);

// Before Vista there is no driver store, and Windows goes on reading the drivers from these
// folders; there they stay.
void remove_staging_folders();

}  // namespace quords
