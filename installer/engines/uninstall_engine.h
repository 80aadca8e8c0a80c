#pragma once

#include <cstdint>

#include "cvwcommon/status.h"
#include "installer/engines/uninstall_actions.h"

namespace quords {

// Lowers the install count or, with the last install, runs the work folder's uninstall lines and
// deletes the installation record. What it could not remove goes into `left`, and makes a finished
// uninstall answer Status::FilesLeft unless a restart or an older package is more pressing. When
// nothing at all is left, the last error's code is Error::Purge, which tells the dispatcher that
// the common folder may go too; the status is then Success, or RebootRequired while a restart that
// an earlier call asked for is still due.
//
// The removal with which an update makes room keeps the installer key with the install count in it,
// and nothing else, so that the count is never missing however the call ends. It also removes
// nothing while a running service of someone else's needs one of the services of the lines: that
// is Error::CannotStopService, naming both.
enum class Removal { Uninstall, ForUpdate };
Status qzks_UninstallDrivers(std::uint32_t flags, Leftovers& left,
                             Removal removal = Removal::Uninstall);

// Deletes the uninstall's work files.
void qzks_UninstallCleanup();

}  // namespace quords
