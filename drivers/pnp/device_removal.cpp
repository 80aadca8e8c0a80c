#include "drivers/pnp/device_removal.h"

#include <string>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/restart_request.h"
#include "drivers/pnp/driver_search.h"
#include "drivers/pnp/hardware_ids.h"
#include "drivers/pnp/setup_api.h"
#include "runtime/scope_guard.h"

namespace quords {
namespace {

bool asks_for_restart(const DeviceList& list, Device& device) {
    SP_DEVINSTALL_PARAMS_A params{.cbSize = sizeof(params)};
    return setup_api.SetupDiGetDeviceInstallParamsA(list.get(), &device, &params) &&
           (params.Flags & (DI_NEEDRESTART | DI_NEEDREBOOT)) != 0;
}

void uninstall_device(const DeviceList& list, Device& device, const std::string& hardware_id) {
    qzks_Log(Level::Verbose, "device found ->uninstall it");
    qzks_Log(Level::Always, "Remove %s device", hardware_id);
    if (!RemoveDevice(list, device)) {
        qzks_Log(Level::Verbose, "Failed to remove %s device", hardware_id);
    } else if (asks_for_restart(list, device)) {
        qzks_Log(Level::Always, "UnInstall need reboot for device %s", hardware_id);
        request_restart();
    } else {
        qzks_Log(Level::Verbose, "no reboot needed");
    }
}

void uninstall_packages(const OemInfList& infs) {
    if (!setup_api.SetupUninstallOEMInfA) {
        return;
    }
    qzks_Log(Level::Always, "UnInstall %d inf files.", infs.paths.size());
    for (const std::string& path : infs.paths) {
        const std::size_t backslash = path.rfind('\\');
        if (backslash == std::string::npos) {
            continue;
        }
        qzks_Log(Level::Verbose, "calling pSetupUninstallOEMInf");
        if (setup_api.SetupUninstallOEMInfA(&path[backslash + 1], SUOI_FORCEDELETE, nullptr)) {
            qzks_Log(Level::Verbose, "uninstall package from %s succed", path);
        } else {
            qzks_Log(Level::Verbose, "uninstall package from %s Failed with error %d", path,
                     GetLastError());
        }
    }
}

Status uninstall_devices_and_packages(const std::string& hardware_id, const OemInfList& infs) {
    // Only the devices lead to these packages, so once any device is gone they must go as well.
    const kvl::ScopeGuard packages([&] { uninstall_packages(infs); });
    return for_each_matching_device(hardware_id, [&](const DeviceList& list, Device& device) {
        uninstall_device(list, device, hardware_id);
        return Walk::Continue;
    });
}

}  // namespace

bool RemoveDevice(const DeviceList& list, Device& device) {
    SP_REMOVEDEVICE_PARAMS request{
        .ClassInstallHeader = {.cbSize = sizeof(SP_CLASSINSTALL_HEADER),
                               .InstallFunction = DIF_REMOVE},
        .Scope = DI_REMOVEDEVICE_GLOBAL,
        .HwProfile = 0,
    };
    return LoadSetupApi(setup_api) == Status::Success &&
           setup_api.SetupDiSetClassInstallParamsA(list.get(), &device, &request.ClassInstallHeader,
                                                   sizeof(request)) &&
           setup_api.SetupDiCallClassInstaller(DIF_REMOVE, list.get(), &device);
}

Status UnInstallPnpDevice(const UninstallLine& line) {
    if (LoadSetupApi(setup_api) != Status::Success) {
        return Status::Failure;
    }
    qzks_Log(Level::Always, "start uninst PnP Device %s", line.hardware_id);
    OemInfList infs;
    if (!qzks_MatchOsMask(OsClass::Win98OrMe) &&
        FindDeviceOemInfs(infs, line.hardware_id, InfSearch::AllCompatible) != Status::Success) {
        return Status::Failure;
    }
    const Status status = uninstall_devices_and_packages(line.hardware_id, infs);
    qzks_Log(Level::Always, "UnInstall PnP Device %s done. Status %d.", line.hardware_id, status);
    return status;
}

}  // namespace quords
