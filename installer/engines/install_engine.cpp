#include "installer/engines/install_engine.h"

#include "cvwcommon/config_file.h"
#include "cvwcommon/files/removal.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/process_flags.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/registry/registry.h"
#include "drivers/pnp/rescan.h"
#include "installer/action.h"
#include "installer/engines/driver_clients.h"
#include "installer/engines/install_actions.h"
#include "installer/engines/install_finish.h"
#include "installer/engines/key_waits.h"
#include "installer/export_guard.h"

namespace quords {
namespace {

constexpr std::uint32_t kLastOldVersion = package_version(6, 60);

void note_earlier_version() {
    const std::uint32_t version = registered_version();
    if (version <= kLastOldVersion) {
        qzks_Log(Level::Always, "upgrade from version < 7.1\n");
        process_flags.upgrade_from_old = true;
    } else {
        qzks_Log(Level::Always, "Upgrade/install from version >= 7.1 installed ver= %x\n", version);
    }
}

Status run_line(const InstallLine& line, OsClass os, InstallMarkers& markers) {
    qzks_Log(Level::Always, "read config file OK\n");
    if (!is_any_of(os, line.os_mask)) {
        return Status::Success;
    }
    qzks_Log(Level::Always, "check action type\n");
    if (!line.is_for_full_installer()) {
        qzks_Log(Level::Always, "NOT WK_ONLY mode skip %s\n", line.target_name);
        return Status::Success;
    }
    return run_install_action(line, markers);
}

Status run_lines(std::FILE* file, InstallMarkers& markers) {
    // Asked once for all lines: only the flag that admits an unknown Windows can change the class,
    // and the context check has refused an unknown one before any line runs.
    const OsClass os = qzks_GetOsClass();
    for (InstallLine line;;) {
        qzks_Log(Level::Always, "read config file\n");
        const Error read = qzks_ReadConfigLine(file, line);
        if (read == Error::EndOfFile) {
            qzks_Log(Level::Always, "read config file - end of file\n");
            qzks_ClearLastError();
            return Status::Success;
        }
        if (read != Error::None) {
            qzks_Log(Level::Always, "strange error\n");
            return Status::Failure;
        }
        if (const Status status = run_line(line, os, markers); status != Status::Success) {
            return status;
        }
    }
}

// What the user still has to do. A restart also does what a re-plug would. A restart that an
// earlier call of the process asked for is still due, and is told too; no step of this install
// went by it.
Status settle_devices(InstallMarkers markers, std::uint32_t flags) {
    const bool rescan = markers.rescan && !has_flag(flags, QUORDS_FLAG_NO_RESCAN);
    const bool no_key = rescan && rescan_for_keys() == Rescan::FoundNoKey;
    if (no_key && !qzks_MatchOsMask(OsClass::NtFamily)) {
        return tell(Status::InsertKey, Error::InsertKey);
    }
    if (process_flags.reboot_needed) {
        return tell(Status::RebootRequired, Error::RebootRequired);
    }
    if (markers.replug && !no_key) {
        return tell(Status::ReplugKey, Error::ReplugKey);
    }
    return Status::Success;
}

Status install(std::uint32_t flags) {
    if (has_flag(flags, QUORDS_FLAG_END_CLIENTS)) {
        qzks_Log(Level::Always, "Install processes using drivers\n");
        qzks_KillClientProcesses();
    }
    const kvl::Stream file = qzks_OpenTempFile(kInstallLinesFile, "rt");
    if (!file) {
        return fail(Error::FileProcessing, kInstallLinesFile);
    }
    qzks_Log(Level::Always, "Check processes accessing drivers\n");
    if (check_no_clients() != Status::Success) {
        return Status::Failure;
    }
    qzks_ClearTemplates();
    InstallMarkers markers;
    const Status status = run_lines(file.get(), markers);
    return status != Status::Success ? status : settle_devices(markers, flags);
}

}  // namespace

bool setup_pending(std::uint32_t flags) {
    return !has_flag(flags, QUORDS_FLAG_IGNORE_PENDING_SETUP) &&
           !qzks_MatchOsMask(OsClass::Win98) &&
           qzks_WaitNoPendingInstalls(0) != PendingInstalls::None;
}

Status qzks_InstallDrivers(std::uint32_t flags, bool setup_pending) {
    qzks_Log(Level::Always, "Start Install drivers\n");
    note_earlier_version();
    if (has_flag(flags, QUORDS_FLAG_IGNORE_PENDING_SETUP)) {
        qzks_Log(Level::Always, "Ignore other running windows setups\n");
    } else if (setup_pending) {
        return fail(Error::SetupPending);
    }
    // Only other programs read this marker, so the install goes on without it. It stays when the
    // lines broke off, to tell them that this installation is incomplete.
    failure_is_logged(qzks_RegSetString(kSoftwareKey, kInstallerSubkey, kInstallRunningValue, "1"));
    bool finished = false;
    const Status ended = guarded([flags] { return install(flags); }, finished);
    const Status status = qzks_FinishInstall(ended, flags);
    if (finished) {
        best_effort([] { return qzks_RegDeleteValue(kInstallerKey, kInstallRunningValue); });
        qzks_Log(Level::Always, "end actual install\n");
    }
    return status;
}

}  // namespace quords
