#include "installer/dispatcher.h"

#include "cvwcommon/files/paths.h"
#include "cvwcommon/files/removal.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/process_flags.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/this_module.h"
#include "installer/cabinet/cabinet.h"
#include "installer/cabinet/cabinet_passes.h"
#include "installer/container/container.h"
#include "installer/context_check.h"
#include "installer/engines/install_engine.h"
#include "installer/engines/install_finish.h"
#include "installer/engines/uninstall_engine.h"
#include "installer/export_guard.h"
#include "installer/folder_rights.h"
#include "installer/reports/info_report.h"
#include "installer/reports/vendor_report.h"

namespace quords {
namespace {

struct Call {
    [[nodiscard]] bool changes_system() const {
        return action == Action::Install || action == Action::Uninstall;
    }
    [[nodiscard]] std::uint32_t flags() const {
        return changes_system() ? static_cast<std::uint32_t>(argument) : 0;
    }

    std::uint64_t argument;
    Action action;
    Leftovers& left;  // What an uninstall could not remove.
    // Whether a pending Windows setup stands in an install's way, when the caller has asked.
    std::optional<bool> setup_pending;
    Removal removal = Removal::Uninstall;  // Whether an uninstall makes room for an update.
};

constexpr struct {
    Action action;
    Status (*fill)(void* buffer, std::uint32_t* size);
} kReports[] = {
    {Action::GetInfo, qzks_GetInfo},
    {Action::GetInfoEx, qzks_GetInfoEx},
    {Action::GetVendorInfo, qzks_GetVendorInfo},
    {Action::GetVendorInfoEx, qzks_GetVendorInfoEx},
};

Status run_report(const Call& call) {
    for (const auto& report : kReports) {
        if (report.action == call.action) {
            const auto& [buffer, size] = *reinterpret_cast<const ReportArguments*>(call.argument);
            return report.fill(buffer, size);
        }
    }
    return Status::Failure;
}

Status run_install(std::uint32_t flags, bool setup_pending) {
    const Status status = qzks_InstallDrivers(flags, setup_pending);
    qzks_Log(Level::Always, "Install returned %d %d\n", status, last_error().code);
    return status;
}

Status run_uninstall(std::uint32_t flags, Leftovers& left, Removal removal) {
    Status status = qzks_UninstallDrivers(flags, left, removal);
    if (last_error().code == Error::Purge) {
        if (!has_flag(flags, QUORDS_FLAG_KEEP_COMMON_FOLDER)) {
            best_effort(qzks_PurgeCommonFolder);
        }
        // The signal has done its work. What is left to tell is whether a restart that an earlier
        // call asked for is still due; a plain success leaves a blank record.
        if (status == Status::RebootRequired) {
            status = tell(status, Error::RebootRequired);
        } else {
            qzks_ClearLastError();
        }
    }
    qzks_Log(Level::Always, "Uninstall returned %d %d\n", status, last_error().code);
    return status;
}

Status run_engine(const Call& call, bool setup_pending) {
    switch (call.action) {
    case Action::Install:
        return run_install(call.flags(), setup_pending);
    case Action::Uninstall:
        return run_uninstall(call.flags(), call.left, call.removal);
    default:
        return run_report(call);
    }
}

bool unpack(const std::string& module, const Call& call, const WorkFolder& folder) {
    const bool done = folder && qzks_ExtractFiles(module, qzks_UnpackAllCallback, &call.action,
                                                  nullptr, folder.path().c_str()) == Error::None;
    qzks_Log(Level::Always, done ? "Unpackdone\n" : "Unpack failed\n");
    return done;
}

Status secure_staging_folder(const Call& call) {
    if (!call.changes_system() || qzks_MatchOsMask(OsClass::Win98OrMe)) {
        return Status::Success;
    }
    const std::string folder = windows_path(kStagingFolder);
    return qzks_SetFolderRights(folder) ? Status::Success : fail(Error::FolderRights, folder);
}

Status run_package(const std::string& module, const Call& call) {
    const bool pending =
        call.action == Action::Install &&
        (call.setup_pending.has_value() ? *call.setup_pending : setup_pending(call.flags()));
    // The install refuses before it reads a line, so nothing is unpacked that it would leave
    // behind.
    if (pending) {
        return run_engine(call, pending);
    }
    const WorkFolder folder;
    if (!unpack(module, call, folder) || secure_staging_folder(call) != Status::Success) {
        return Status::Failure;
    }
    if (guarded([&call] { return run_cabinet_passes(call.action); }) == Status::Success) {
        return run_engine(call, pending);
    }
    if (call.action == Action::Install) {
        best_effort(remove_staging_folders);
    }
    return Status::Failure;
}

void announce(const Call& call) {
    qzks_Log(Level::Always, "quordinst %x ver %s//%s started\n", call.argument, kVersionText,
             kVersionText);
    if (qzks_IsTerminalServer()) {
        qzks_Log(Level::Always, "Running with Terminal Server Present\n");
    }
}

// The record is cleared only once the claim is this call's. A refusal sets its own error and no
// more: the record is one for the process, so the refused caller must find the refusal in it,
// and the call that another thread runs goes on setting its own.
Status run_alone(const Call& call, InstallerLock& lock) {
    announce(call);
    if (!lock.acquire()) {
        return fail(Error::AlreadyRunning);
    }
    qzks_ClearLastError();
    if (call.changes_system()) {
        if (qzks_CheckContext(call.flags()) != Status::Success) {
            return Status::Failure;
        }
        // Only once the check has found an administrator, whom other users' work folders let in.
        reclaim_work_folders();
        if (lock.runs_alone()) {
            clear_after_killed_install();
        }
    }
    std::string module;
    if (qzks_GetModulePath(module) != Error::None) {
        return Status::Failure;
    }
    qzks_Log(Level::Always, "DLL InstallPath = %s", module);
    if (call.action == Action::Install && install_only_counts()) {
        qzks_Log(Level::Always, "New Version == bigger");
        return count_install(call.flags());
    }
    return run_package(module, call);
}

Status dispatch(const Call& call, InstallerLock& lock) {
    // Open until this call ends, whichever call on another thread opened it or ends first.
    const SetupLogUse log;
    process_flags.allow_unknown_os |= call.action == Action::GetInfo;
    const bool accepted = accept_flags(call.flags());
    if (accepted && bind_cabinet_iterator() != Status::Success) {
        return Status::Failure;
    }
    const Status status =
        accepted ? guarded([&] { return run_alone(call, lock); }) : fail(Error::InvalidParameter);
    // The call that holds the claim may have stopped the old servers for its work, and starts them
    // at its own end: a call that it shut out leaves them to it.
    if (has_flag(call.flags(), QUORDS_FLAG_STOP_OLD_SERVERS) && !lock.refused()) {
        best_effort(start_old_servers);
    }
    return status;
}

}  // namespace

Status qzks_Dispatch(std::uint64_t argument, Action action) noexcept {
    InstallerLock lock;
    Leftovers left;
    return guarded([&] { return dispatch({argument, action, left, std::nullopt}, lock); });
}

Status qzks_DispatchUpdateRemoval(std::uint32_t flags, InstallerLock& lock,
                                  Leftovers& left) noexcept {
    return guarded([&] {
        return dispatch({flags, Action::Uninstall, left, std::nullopt, Removal::ForUpdate}, lock);
    });
}

Status qzks_DispatchInstall(std::uint32_t flags, InstallerLock& lock, bool setup_pending) noexcept {
    Leftovers left;
    return guarded([&] { return dispatch({flags, Action::Install, left, setup_pending}, lock); });
}

bool install_only_counts() {
    return !qzks_IsWow64() && qzks_IsNewerInstalled();
}

bool accept_flags(std::uint32_t flags) {
    process_flags.allow_unknown_os |= has_flag(flags, QUORDS_FLAG_ALLOW_UNKNOWN_OS);
    if (has_flag(flags, QUORDS_FLAGS_RESERVED)) {
        return false;
    }
    process_flags.verbose_log |= has_flag(flags, QUORDS_FLAG_VERBOSE_LOG);
    return true;
}

}  // namespace quords
