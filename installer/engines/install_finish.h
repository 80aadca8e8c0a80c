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

// For a call that knows that no other runs: clears what an install that was killed left, its
// staged copies and, once the install has recorded itself, the "InstInRun" that would go on telling
// other programs that it runs. Without the record the installation is incomplete, and says so.
void clear_after_killed_install();

}  // namespace quords
