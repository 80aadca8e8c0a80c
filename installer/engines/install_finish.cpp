#include "installer/engines/install_finish.h"

#include "cvwcommon/files/files.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/files/removal.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/registry/registry.h"
#include "cvwcommon/restart_request.h"
#include "drivers/firewall.h"
#include "installer/action.h"
#include "installer/engines/brenmoth_parameters.h"
#include "installer/export_guard.h"

namespace quords {
namespace {

bool write_versions(const char* root) {
    return qzks_RegSetString(root, kInstallerSubkey, kVersionValue, kFullVersionText) ==
               Status::Success &&
           qzks_RegSetString(root, kInstallerSubkey, kDriverPackageVersionValue, kVersionText) ==
               Status::Success;
}

void renew_firewall_rule(std::uint32_t flags) {
    qzks_Log(Level::Verbose, "enable firewall\n");
    best_effort(qzks_DeleteFirewallRules);
    best_effort(
        [flags] { return qzks_AddFirewallRule(has_flag(flags, QUORDS_FLAG_PUBLIC_FIREWALL)); });
}

// The licence manager is in place whether or not its record could be written, so it is admitted
// either way.
bool record_installation(std::uint32_t flags) {
    const bool written = write_versions(kSoftwareKey);
    renew_firewall_rule(flags);
    if (!written || !write_versions(kSoftwareKey32)) {
        return false;
    }
    if (!qzks_MatchOsMask(OsClass::Win98OrMe)) {
        best_effort(set_parameter_after_install);
    }
    return true;
}

// Gives the status that the install is counted by.
Status record(Status status, std::uint32_t flags) {
    const RestartWatch restart;
    if (status != Status::Failure && !record_installation(flags)) {
        status = Status::Failure;
    }
    if (restart.raised() && (status == Status::Success || status == Status::ReplugKey)) {
        status = tell(Status::RebootRequired, Error::RebootRequired);
    }
    return status;
}

Status count(Status status, std::uint32_t flags) {
    if (status == Status::Success || status == Status::RebootRequired ||
        status == Status::ReplugKey) {
        return qzks_IsWow64() || count_install(flags) == Status::Success ? status : Status::Failure;
    }
    if (!has_flag(flags, QUORDS_FLAG_DO_NOT_COUNT)) {
        qzks_Log(Level::Always, "do not write instcount err %d %d\n", status, last_error().code);
    }
    return status;
}

void clean_up() {
    for (const char* name : {kInstallLinesFile, kCabinetFile, kHelperProgramFile}) {
        qzks_DeleteTempFile(name);
    }
    remove_staging_folders();
}

}  // namespace

// The count comes last. A failed install that had been counted would count twice after its retry,
// and so would one that died after its count: its rerun cannot tell.
Status qzks_FinishInstall(Status status, std::uint32_t flags) noexcept {
    bool recorded = false;
    const Status result = guarded([=] { return record(status, flags); }, recorded);
    best_effort(clean_up);
    return recorded ? guarded([=] { return count(result, flags); }) : result;
}

Status count_install(std::uint32_t flags) {
    if (has_flag(flags, QUORDS_FLAG_DO_NOT_COUNT)) {
        return Status::Success;
    }
    qzks_Log(Level::Verbose, "get inst count and write it\n");
    return qzks_SetInstCount(qzks_GetInstCount() + 1);
}

void remove_staging_folders() {
    if (!qzks_MatchOsMask(OsClass::VistaAndLater)) {
        return;
    }
    for (const char* folder : {kDriverStagingFolder, kStagingFolder}) {
        // Most calls find none, and an absent folder needs none of the checks that a removal
        // makes on each level of its path, which take milliseconds.
        if (GetFileAttributesA(windows_path(folder).c_str()) == INVALID_FILE_ATTRIBUTES &&
            was_not_found()) {
            continue;
        }
        qzks_DeleteFolderFiles(folder);
        best_effort([folder] { return qzks_RemoveFolder(folder); });
    }
}

void clear_after_killed_install() {
    remove_staging_folders();
    if (registered_version() != 0) {
        best_effort([] { return qzks_RegDeleteValue(kInstallerKey, kInstallRunningValue); });
    }
}

}  // namespace quords
