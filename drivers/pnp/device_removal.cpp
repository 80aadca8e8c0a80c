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

// A removal whose need of a restart cannot be read is taken to need one, so that the uninstall does
// not answer that it is done while Windows still holds the device.
bool asks_for_restart(const DeviceList& list, Device& device) {
    SP_DEVINSTALL_PARAMS_A params{.cbSize = sizeof(params)};
    if (!setup_api.SetupDiGetDeviceInstallParamsA(list.get(), &device, &params)) {
        qzks_Log(Level::Always, "pSetupDiGetDeviceInstallParams failed with error  %d",
                 GetLastError());
        return true;
    }
    return (params.Flags & (DI_NEEDRESTART | DI_NEEDREBOOT)) != 0;
}

// Whether the device is gone.
bool uninstall_device(const DeviceList& list, Device& device, const std::string& hardware_id) {
    qzks_Log(Level::Verbose, "device found ->uninstall it");
    qzks_Log(Level::Always, "Remove %s device", hardware_id);
    if (!RemoveDevice(list, device)) {
        qzks_Log(Level::Verbose, "Failed to remove %s device", hardware_id);
        return false;
    }
    if (asks_for_restart(list, device)) {
        qzks_Log(Level::Always, "UnInstall need reboot for device %s", hardware_id);
        request_restart();
    } else {
        qzks_Log(Level::Verbose, "no reboot needed");
    }
    return true;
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

Status uninstall_devices_and_packages(const std::string& hardware_id, const OemInfList& infs,
                                      bool& devices_stay) {
    // Only the devices lead to these packages, so once any device is gone they must go as well.
    const kvl::ScopeGuard packages([&] { uninstall_packages(infs); });
    const Status walked =
        for_each_matching_device(hardware_id, [&](const DeviceList& list, Device& device) {
            devices_stay |= !uninstall_device(list, device, hardware_id);
            return Walk::Continue;
        });
    devices_stay |= walked != Status::Success;
    return walked;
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
    bool devices_stay = false;
    return UnInstallPnpDevice(line, devices_stay);
}

Status UnInstallPnpDevice(const UninstallLine& line, bool& devices_stay) {
    // Until they are looked for.
    devices_stay = true;
    if (LoadSetupApi(setup_api) != Status::Success) {
        return Status::Failure;
    }
    qzks_Log(Level::Always, "start uninst PnP Device %s", line.hardware_id);
    OemInfList infs;
    if (!qzks_MatchOsMask(OsClass::Win98OrMe) &&
        FindDeviceOemInfs(infs, line.hardware_id, InfSearch::AllCompatible) != Status::Success) {
        return Status::Failure;
    }
    devices_stay = false;
    const Status status = uninstall_devices_and_packages(line.hardware_id, infs, devices_stay);
    qzks_Log(Level::Always, "UnInstall PnP Device %s done. Status %d.", line.hardware_id, status);
    return status;
}

}  // namespace quords
