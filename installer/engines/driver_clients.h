#pragma once

// The processes that use the drivers, and so stand in the way of both engines. Only the NT family
// can tell.

#include "cvwcommon/status.h"

namespace quords {

// Also false when they cannot be listed.
bool drivers_have_clients();

// Ends them. A result other than Error::None is the error that was set.
Error qzks_KillClientProcesses();

}  // namespace quords
