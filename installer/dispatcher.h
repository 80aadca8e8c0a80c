#pragma once

// The road that installs, uninstalls and package reports share: open the log, shut out other
// callers, check the system, unpack the package into a work folder, run the action, clean up.

#include <cstdint>

#include "cvwcommon/status.h"
#include "installer/action.h"
#include "installer/engines/uninstall_actions.h"
#include "installer/installer_lock.h"

namespace quords {

struct ReportArguments {
    void* buffer;
    std::uint32_t* size;
};

// The argument is the flags of an install or uninstall, and the address of a report's
// ReportArguments.
Status qzks_Dispatch(std::uint64_t argument, Action action) noexcept;

// The uninstall with which an update makes room, under the caller's lock, and with what it could
// not remove. It keeps the install count in the installer key.
Status qzks_DispatchUpdateRemoval(std::uint32_t flags, InstallerLock& lock,
                                  Leftovers& left) noexcept;

// An install under the caller's lock, by the caller's answer to whether a pending Windows setup
// stands in its way: the update that removed the old installation had that answer.
Status qzks_DispatchInstall(std::uint32_t flags, InstallerLock& lock, bool setup_pending) noexcept;

// Whether a newer installation is registered, so that an install only counts itself: nothing is
// unpacked or removed, and a pending Windows setup does not refuse it.
bool install_only_counts();

// Turns on the process-wide flags that an install or uninstall asks for. False when a reserved bit
// is set.
bool accept_flags(std::uint32_t flags);

}  // namespace quords
