#include "drivers/pnp/package_install.h"

#include <windows.h>

#include <newdev.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/process_flags.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/registry/registry.h"
#include "cvwcommon/restart_request.h"
#include "drivers/pnp/driver_search.h"
#include "drivers/pnp/phantom_walk.h"
#include "drivers/pnp/setup_api.h"

namespace quords {
namespace {

// Windows holds the files of these packages for a while after an update.
constexpr auto kKeyDriverInfs =
    std::to_array<std::string_view>({"cvwusb.inf", "cvwquor.inf", "cvwqzk.inf"});

struct InstallApi {
    KVL_ENTRY_POINT(UpdateDriverForPlugAndPlayDevicesA);  // Not bound on Windows 98 and Me.
    KVL_ENTRY_POINT(CM_Get_DevNode_Status);
};

template <class Function>
Status bind_entry(kvl::EntryPoint<Function>& entry, SystemLibrary& library) {
    return entry.bind(library.load()) ? Status::Success
                                      : library.report_missing(documented_name(entry.name()));
}

// Loaded at its first use and kept, so that no call takes another reference.
constinit SystemLibrary newdev("newdev.dll");

Status bind_install_api(InstallApi& api, OsClass os) {
    SystemLibrary& required = is_any_of(os, OsClass::Win98) ? config_manager : newdev;
    if (required.require() != Status::Success) {
        return Status::Failure;
    }
    if (is_any_of(os, OsClass::Win98OrMe)) {
        return bind_entry(api.CM_Get_DevNode_Status, config_manager);
    }
    qzks_Log(Level::Verbose, "OS %x get  updatedriverforpnpdev valid %x", os, OsClass::Win98OrMe);
    if (bind_entry(api.UpdateDriverForPlugAndPlayDevicesA, newdev) != Status::Success) {
        return Status::Failure;
    }
    return bind_entry(api.CM_Get_DevNode_Status, setup_api.library);
}

enum class Update { Finished, NeedsStaging, Failed };

// What follows an update that failed with this error. Any error but these three leaves the present
// keys without the new driver and the package out of the store, and so fails the step.
Update after_failed_update(const InstallLine& line, const std::string& inf_path, DWORD error) {
    if (error == ERROR_SUCCESS || error == ERROR_NO_MORE_ITEMS) {
        // From Windows 8 on the system may have fetched a key driver by itself. A first install
        // still puts our package into the store.
        if (qzks_MatchOsMask(OsClass::Win8AndLater) && qzks_GetInstCount() == 0) {
            return Update::NeedsStaging;
        }
        qzks_Log(Level::Always, "new driver not a better match than existing one");
    } else if (error == ERROR_NO_SUCH_DEVINST) {
        if (line.action == InstallAction::PnpPackage) {
            return Update::NeedsStaging;
        }
        qzks_Log(Level::Always, "we do not call setupcopyoeminf more times");
    } else {
        qzks_Log(Level::Always, "error != ERROR_NO_SUCH_DEVINST err = %d", error);
        SetLastError(error);
        qzks_SetLastError(Error::CannotInstallInf, inf_path, error);
        return Update::Failed;
    }
    return Update::Finished;
}

// A driver that Windows declined may still beat the one that the key has: Windows also declines it
// for a better one in the store, which the key takes only when it is set up anew. So the log says
// which driver the key keeps.
void log_kept_driver(const InstallLine& line) {
    // Only the log needs the search.
    const auto kept = keep_last_error_record();
    OemInfList infs;
    if (FindDeviceOemInfs(infs, line.hardware_id, InfSearch::CurrentInf) != Status::Success) {
        return;
    }
    if (!infs.paths.empty()) {
        const std::uint64_t version = infs.driver_version;
        qzks_Log(Level::Always, "the key keeps the driver of %s version %d.%d.%d.%d",
                 infs.paths.back(), version >> 48, version >> 32 & 0xFFFF, version >> 16 & 0xFFFF,
                 version & 0xFFFF);
    }
}

Update update_present_devices(const InstallApi& api, const InstallLine& line,
                              const std::string& inf_path) {
    qzks_Log(Level::Always, "call pUpdateDriverForPlugAndPlayDevices.");
    BOOL restart = FALSE;
    SetLastError(ERROR_SUCCESS);
    const bool updated = api.UpdateDriverForPlugAndPlayDevicesA(nullptr, line.hardware_id.c_str(),
                                                                inf_path.c_str(), 0, &restart);
    const DWORD error = GetLastError();
    if (restart) {
        qzks_Log(Level::Always, "need reboot after update for %s", inf_path);
        request_restart();
    }
    if (!updated) {
        if (error == ERROR_NO_MORE_ITEMS) {
            log_kept_driver(line);
        }
        return after_failed_update(line, inf_path, error);
    }
    if (std::ranges::count(kKeyDriverInfs, line.target_name) != 0) {
        process_flags.retry_in_use = true;
    }
    qzks_Log(Level::Always, "Driver successfully updated");
    return Update::Finished;
}

// Copies the package into the driver store, and records the name that Windows gave it there.
Status stage_package(const InstallLine& line, const std::string& inf_path) {
    qzks_Log(Level::Always, "call setupcopyoeminf for %s %s", inf_path, windows_path(line.folder));
    PathBuffer oem_inf{};
    if (!setup_api.SetupCopyOEMInfA(inf_path.c_str(), nullptr, SPOST_PATH, 0, oem_inf.data(),
                                    kPathSize, nullptr, nullptr)) {
        return fail(Error::CannotInstallInf, inf_path, GetLastError());
    }
    qzks_Log(Level::Always, "setupcopyoeminf finished");
    return qzks_RegSetString(kSoftwareKey, kInstallerSubkey, line.target_name.c_str(),
                             oem_inf.data());
}

PnpResult install_package(const InstallApi& api, const InstallLine& line) {
    const std::string inf_path = windows_path(line.folder, line.target_name);
    if (inf_path.empty()) {
        qzks_SetLastError(Error::Unknown);
        return PnpResult::Failure;
    }
    if (!fits_path(inf_path)) {
        qzks_SetLastError(Error::PathTooLong, windows_folder() + '\\', line.folder,
                          line.target_name);
        return PnpResult::Failure;
    }
    const bool updates =
        line.action == InstallAction::PnpPackage || line.action == InstallAction::PnpFurtherId;
    if (updates && api.UpdateDriverForPlugAndPlayDevicesA) {
        const Update update = update_present_devices(api, line, inf_path);
        if (update != Update::NeedsStaging) {
            return update == Update::Finished ? PnpResult::Done : PnpResult::Failure;
        }
        if (stage_package(line, inf_path) != Status::Success) {
            return PnpResult::Failure;
        }
    }
    return prepare_phantom_devices(line, api.CM_Get_DevNode_Status);
}

}  // namespace

PnpResult InstallPnpDevice(const InstallLine& line) {
    qzks_Log(Level::Always, "Install PnP Device %s.", line.target_name);
    InstallApi api;
    if (LoadSetupApi(setup_api) != Status::Success ||
        bind_install_api(api, qzks_GetOsClass()) != Status::Success) {
        return PnpResult::Failure;
    }
    const PnpResult result = install_package(api, line);
    qzks_Log(Level::Always, "Install PnP Device %s done. Status = %d", line.target_name, result);
    return result;
}

}  // namespace quords
