#pragma once

// The processes that use the drivers, and so stand in the way of both engines. Only the NT family
// can tell.

#include "cvwcommon/status.h"

namespace quords {

// Fails, with the error set, when there are some. A listing fails only after the driver has counted
// clients, so that is a refusal too.
Status check_no_clients();

// Ends them. A result other than Error::None is the error that was set.
Error qzks_KillClientProcesses();

}  // namespace quords
