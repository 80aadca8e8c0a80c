#include "installer/engines/uninstall_engine.h"

#include "cvwcommon/config_file.h"
#include "cvwcommon/files/removal.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/process_flags.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/registry/registry.h"
#include "cvwcommon/restart_request.h"
#include "cvwcommon/text.h"
#include "drivers/pnp/oem_inf.h"
#include "drivers/services/service_removal.h"
#include "drivers/vantry/storage_driver_lists.h"
#include "installer/action.h"
#include "installer/engines/brenmoth_parameters.h"
#include "installer/engines/driver_clients.h"
#include "installer/engines/uninstall_actions.h"
#include "installer/export_guard.h"

namespace quords {
namespace {

struct RecordKey {
    const char* root;
    const char* subkey;
    bool holds_count = false;
};

constexpr RecordKey kRecordKeys[] = {
    {kSoftwareKey, kInstallerSubkey, true},
    {kSoftwareKey, kBlacklistSubkey},
    {kSoftwareKey, kInclusionListSubkey},
    {kSoftwareKey32, kInstallerSubkey},
};

struct Findings {
    bool only_counted_down = false;
    bool old_package = false;
    bool needed_by_others = false;  // So an update removed nothing.
    Leftovers& left;
};

Status check_old_package(std::uint32_t flags, bool& found) {
    if (!qzks_IsWow64() && qzks_HasOldBrenmothParams(found) != Status::Success) {
        return Status::Failure;
    }
    if (found && !has_flag(flags, QUORDS_FLAG_FORCE_REMOVE)) {
        return tell(Status::PreviousInstallation, Error::PreviousInstallation);
    }
    return Status::Success;
}

// Runs `step` for each line that applies to this Windows.
template <class Step>
Status for_each_line(Step step) {
    const kvl::Stream file = qzks_OpenTempFile(kUninstallLinesFile, "rt");
    if (!file) {
        return fail(Error::FileProcessing, kUninstallLinesFile);
    }
    UninstallLine line;
    Error read = Error::None;
    while ((read = qzks_ReadConfigLine(file.get(), line)) == Error::None) {
        if (qzks_MatchOsMask(line.os_mask)) {
            step(line);
        }
    }
    return read == Error::EndOfFile ? Status::Success
                                    : fail(Error::BadConfiguration, kUninstallLinesFile);
}

// Windows would not stop a service of ours while a service that needs it runs, and a restart
// would start both again on the old files. So an update removes nothing while another's running
// service needs one of ours.
Status check_no_foreign_dependents(bool& needed) {
    std::vector<std::string> ours;
    const Status listed = for_each_line([&](const UninstallLine& line) {
        if (line.has(UninstallBit::RemoveService) || line.has(UninstallBit::RemoveVantry)) {
            ours.push_back(line.service_name);
        }
    });
    if (listed != Status::Success) {
        return listed;
    }
    for (const std::string& name : ours) {
        if (const std::string dependent = running_foreign_dependent(name, ours);
            !dependent.empty()) {
            needed = true;
            SetLastError(ERROR_DEPENDENT_SERVICES_RUNNING);
            return fail(Error::CannotStopService, std::string(name)
                                                      .append(" (needed by the running service ")
                                                      .append(dependent)
                                                      .append(")"));
        }
    }
    return Status::Success;
}

Status run_lines(Leftovers& left) {
    qzks_Log(Level::Verbose, "Start processing uninstall lines");
    if (const Status status =
            for_each_line([&](const UninstallLine& line) { run_uninstall_actions(line, left); });
        status != Status::Success) {
        return status;
    }
    for (const std::string& name : qzks_RemoveOemInfs()) {
        left.add_package(name);
    }
    qzks_ClearLastError();
    return Status::Success;
}

Status uninstall(std::uint32_t flags, Removal removal, Findings& findings) {
    if (!has_flag(flags, QUORDS_FLAG_IGNORE_COUNT) && !qzks_IsWow64()) {
        if (const std::uint32_t count = qzks_GetInstCount(); count > 1) {
            findings.only_counted_down = true;
            return qzks_SetInstCount(count - 1);
        }
    }
    if (const Status status = check_old_package(flags, findings.old_package);
        status != Status::Success) {
        return status;
    }
    if (removal == Removal::ForUpdate &&
        check_no_foreign_dependents(findings.needed_by_others) != Status::Success) {
        return Status::Failure;
    }
    if (has_flag(flags, QUORDS_FLAG_END_CLIENTS)) {
        qzks_KillClientProcesses();
    } else if (check_no_clients() != Status::Success) {
        return Status::Failure;
    }
    return run_lines(findings.left);
}

// What an uninstall that ran to its end has to tell, the most pressing first. Only what this
// removal found decides how much goes: a restart that an earlier call of the process asked for is
// still due, and is told, but leaves nothing in place.
Status conclude(const Findings& findings) {
    if (findings.old_package) {
        return tell(Status::PreviousDriversRemain, Error::PreviousDriversRemain);
    }
    if (findings.left.restart) {
        return tell(Status::RebootRequired, Error::RebootRequired);
    }
    if (findings.left.any()) {
        return tell(Status::FilesLeft, Error::FilesLeft, findings.left.heading(),
                    findings.left.names());
    }
    const Status status = process_flags.reboot_needed ? Status::RebootRequired : Status::Success;
    if (!findings.only_counted_down) {
        // The dispatcher purges, and then tells of the restart itself.
        last_error().code = Error::Purge;
        return status;
    }
    return status == Status::RebootRequired ? tell(status, Error::RebootRequired) : status;
}

// Windows ignores the case of a value's name.
bool is_count(const std::string& name) {
    return to_lower(name) == to_lower(kInstallCountValue);
}

// Deletes every value of the installer key but the count. False when one of them stays.
bool clear_all_but_count() {
    const kvl::RegKey key = open_key(HKEY_LOCAL_MACHINE, kInstallerKey, KEY_READ | KEY_SET_VALUE);
    if (!key) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    const auto names = value_names(key.get());
    bool cleared = names.has_value();
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
        if (!is_count(name) && !registry_ok(RegDeleteValueA(key.get(), name.c_str()))) {
            cleared = false;
        }
    }
    return cleared;
}

bool delete_record_key(const RecordKey& key, Removal removal) {
    if (key.holds_count && removal == Removal::ForUpdate) {
        return clear_all_but_count();
    }
    return qzks_RegDeleteKeyPath(key.root, key.subkey) == Status::Success ||
           key_is_absent(key.root, key.subkey);
}

void delete_record(Leftovers& left, Removal removal) {
    for (const RecordKey& key : kRecordKeys) {
        if (!delete_record_key(key, removal)) {
            left.add_key(key_path(key.root, key.subkey));
        }
    }
}

void clear_licence_manager_folders() {
    qzks_ClearLmid();
    qzks_ClearTemplates();
}

}  // namespace

Status qzks_UninstallDrivers(std::uint32_t flags, Leftovers& left, Removal removal) {
    qzks_Log(Level::Always, "Start prforming UnInstallation");
    Findings findings{.left = left};
    const RestartWatch restart;
    bool finished = false;
    Status status = guarded([&] { return uninstall(flags, removal, findings); }, finished);
    left.restart = restart.raised();
    best_effort(qzks_UninstallCleanup);
    // Nobody knows how far lines that broke off got, so the record and the folders stay. An update
    // that another's service stopped has changed nothing, and leaves them too.
    if (!finished || findings.needed_by_others) {
        return status;
    }
    if (status == Status::Success && !findings.only_counted_down) {
        delete_record(left, removal);
    }
    if (status == Status::Success && !findings.old_package &&
        qzks_MatchOsMask(OsClass::Win98OrMe)) {
        left.restart = true;
        return tell(Status::RebootRequired, Error::RebootToUninstall);
    }
    best_effort(clear_licence_manager_folders);
    // Last, so that no error of a step that does not count can replace what it has to tell.
    if (status == Status::Success) {
        status = conclude(findings);
    }
    qzks_Log(Level::Always, "Uninstall done. Status %d", status);
    return status;
}

void qzks_UninstallCleanup() {
    for (const char* name : {kUninstallLinesFile, kCabinetFile, kHelperProgramFile}) {
        qzks_DeleteTempFile(name);
    }
}

}  // namespace quords
