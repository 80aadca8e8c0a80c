#include "installer/engines/install_actions.h"

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/process_flags.h"
#include "cvwcommon/restart_request.h"
#include "drivers/pnp/catalog.h"
#include "drivers/pnp/package_install.h"
#include "drivers/services/inf_default_install.h"
#include "drivers/services/service_control.h"
#include "drivers/services/service_install.h"
#include "drivers/services/windows_9x.h"
#include "installer/engines/key_waits.h"

namespace quords {
namespace {

Status install_driver_service(const InstallLine& line, InstallMarkers& /*markers*/) {
    const RestartWatch restart;
    const Status status = qzks_InstallSysService(line);
    // The restart that this step asked for will start a service that would not start now, but
    // cannot create one. A restart that something else asked for mends nothing of this line.
    if (restart.raised() && (status == Status::Success || ServiceExists(line.service_name))) {
        qzks_ClearLastError();
        return Status::Success;
    }
    return status;
}

Status install_pnp_package(const InstallLine& line, InstallMarkers& markers) {
    switch (InstallPnpDevice(line)) {
    case PnpResult::Done:
        return Status::Success;
    case PnpResult::Failure:
        return Status::Failure;
    case PnpResult::RescanNeeded:
        markers.rescan = true;
        break;
    case PnpResult::ReplugKey:
        if (!qzks_MatchOsMask(OsClass::Win98OrMe)) {
            markers.replug = true;
        } else if (process_flags.sys_extracted) {
            request_restart();
        }
        break;
    }
    qzks_ClearLastError();
    return Status::Success;
}

Status check_vxd_loaded(const InstallLine& line, InstallMarkers& /*markers*/) {
    if (!line.service_name.empty() && qzks_CheckVxdLoaded(line)) {
        qzks_Log(Level::Always, "file %s is loaded set need a reboot\n", line.target_name);
        request_restart();
    }
    return Status::Success;
}

bool copy_between(const InstallLine& line, const std::string& from, const std::string& to) {
    if (from == to || qzks_CopyFile(line.member_name, line.target_name, to, from)) {
        return true;
    }
    qzks_Log(Level::Always, "Failed to copy file %s from %s to destination %s with error %d",
             line.target_name, from, to, GetLastError());
    return false;
}

Status copy_to_second_folder(const InstallLine& line, InstallMarkers& /*markers*/) {
    return copy_between(line, line.folder, line.second_folder)
               ? Status::Success
               : fail(Error::FileInUse, line.target_name);
}

Status copy_from_second_folder(const InstallLine& line, InstallMarkers& /*markers*/) {
    return copy_between(line, line.second_folder, line.folder)
               ? Status::Success
               : fail(Error::FileProcessing, line.member_name);
}

Status install_licence_manager(const InstallLine& line, InstallMarkers& markers) {
    qzks_Log(Level::Always, "Install Win32 Service %s to %s", line.folder, line.second_folder);
    const Status copied = copy_from_second_folder(line, markers);
    return copied != Status::Success ? copied : qzks_InstallLicenceManagerService(line);
}

Status start_licence_manager_9x(const InstallLine& line, InstallMarkers& /*markers*/) {
    return qzks_StartLicenceManager9x(line) == Status::Success
               ? Status::Success
               : fail(Error::CannotStartLicenceManager9x);
}

Status install_inf_default(const InstallLine& line, InstallMarkers& /*markers*/) {
    return qzks_InstallInfDefault(line);
}

Status install_catalog(const InstallLine& line, InstallMarkers& /*markers*/) {
    return qzks_InstallCatalog(line);
}

Status let_keys_load(const InstallLine& /*line*/, InstallMarkers& /*markers*/) {
    wait_for_keys();
    return Status::Success;
}

Status stop_service(const InstallLine& line, InstallMarkers& /*markers*/) {
    qzks_Log(Level::Always, "stop service %s", line.second_service);
    return qzks_StopService(line.second_service)
               ? Status::Success
               : fail(Error::CannotStopService, line.second_service);
}

constexpr struct {
    InstallAction action;
    Status (*run)(const InstallLine&, InstallMarkers&);
} kInstallActions[] = {
    {InstallAction::DriverService, install_driver_service},
    {InstallAction::PnpPackage, install_pnp_package},
    {InstallAction::CheckVxdLoaded, check_vxd_loaded},
    {InstallAction::PnpPhantomsOnly, install_pnp_package},
    {InstallAction::LicenceManager, install_licence_manager},
    {InstallAction::LicenceManager9x, start_licence_manager_9x},
    {InstallAction::InfDefaultInstall, install_inf_default},
    {InstallAction::Catalog, install_catalog},
    {InstallAction::WaitForKeys, let_keys_load},
    {InstallAction::CopyToSecondFolder, copy_to_second_folder},
    {InstallAction::PnpFurtherId, install_pnp_package},
    {InstallAction::CopyFromSecondFolder, copy_from_second_folder},
    {InstallAction::StopService, stop_service},
};

}  // namespace

Status run_install_action(const InstallLine& line, InstallMarkers& markers) {
    for (const auto& row : kInstallActions) {
        if (row.action == line.action) {
            return row.run(line, markers);
        }
    }
    return Status::Success;
}

}  // namespace quords
