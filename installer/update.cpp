#include "installer/update.h"

#include "cvwcommon/administrator.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/registry/installation_record.h"
#include "installer/dispatcher.h"
#include "installer/engines/install_engine.h"
#include "runtime/scope_guard.h"

namespace quords {
namespace {

constexpr std::uint32_t kRemovalFlags = QUORDS_FLAG_IGNORE_COUNT | QUORDS_FLAG_KEEP_COMMON_FOLDER;
constexpr std::uint32_t kSharedFlags = QUORDS_FLAG_END_CLIENTS | QUORDS_FLAG_STOP_OLD_SERVERS |
                                       QUORDS_FLAG_ALLOW_UNKNOWN_OS | QUORDS_FLAG_VERBOSE_LOG;

bool may_change_system() {
    return qzks_MatchOsMask(OsClass::Win98OrMe) ||
           (qzks_MatchOsMask(OsClass::NtFamily) && qzks_IsAdmin());
}

bool has_installation(std::uint32_t count) {
    // On Windows 98 and Me every removal ends in a restart. The count that outlives it must not
    // call for another one, or no update would ever finish.
    const bool counted = count != 0 && !qzks_MatchOsMask(OsClass::Win98OrMe);
    return counted || registered_version() != 0;
}

// Runs a step between two calls of the dispatcher, when no log is open.
template <class Step>
Status logged(Step step) {
    open_setup_log();
    const kvl::ScopeGuard log(close_log);
    return step();
}

// The removal is judged by what it left itself. A restart that an earlier call asked for still
// stands, and a service or key that stayed is taken over by the install. A service that a running
// service needs is not: the install could neither stop it nor replace its files.
bool removed_all_it_had_to(Status removal, const Leftovers& left) {
    const bool answered_success = removal == Status::Success || removal == Status::RebootRequired ||
                                  removal == Status::FilesLeft;
    return answered_success && !left.restart && !left.files && !left.needed;
}

Status remove_installation(std::uint32_t flags, std::uint32_t count, InstallerLock& lock) {
    Leftovers left;
    const Status removal =
        qzks_DispatchUpdateRemoval(kRemovalFlags | (flags & kSharedFlags), lock, left);
    const bool removed = removed_all_it_had_to(removal, left);
    // Other setup programs still rely on the run-time environment, however the removal ended.
    if ((removed || qzks_GetInstCount() != count) && qzks_SetInstCount(count) != Status::Success) {
        return Status::Failure;
    }
    if (removed) {
        return Status::Success;
    }
    // For an uninstall these two are successes, but here nothing has been installed.
    if (removal == Status::RebootRequired || removal == Status::FilesLeft) {
        return logged([] { return tell(Status::Failure, Error::FilesInUse); });
    }
    return removal;
}

Status make_room(std::uint32_t flags, InstallerLock& lock) {
    const std::uint32_t count = qzks_GetInstCount();
    if (!qzks_IsNewerInstalled() && !qzks_IsWow64() && has_installation(count)) {
        return remove_installation(flags, count, lock);
    }
    // The value is there from now on, even if this install is not counted.
    return qzks_SetInstCount(count);
}

}  // namespace

Status install_or_update(std::uint32_t flags) {
    InstallerLock lock;
    // A call that the dispatcher is going to refuse must find everything as it was. Whether a
    // pending Windows setup refuses it is asked once, before anything is removed.
    const bool accepted = accept_flags(flags) && lock.acquire() && may_change_system();
    const bool pending = accepted && setup_pending(flags);
    if (accepted && (!pending || install_only_counts())) {
        if (const Status status = make_room(flags, lock); status != Status::Success) {
            return status;
        }
    }
    // A call that was not accepted is refused before the answer matters.
    return qzks_DispatchInstall(flags, lock, pending);
}

}  // namespace quords
