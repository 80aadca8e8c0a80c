#include "drivers/pnp/setup_api.h"

#include <string_view>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/os_class.h"

namespace quords {
namespace {

// The order decides which function is reported when several are missing.
const char* bind_common_entries(HMODULE module, SetupApi& api) {
    return kvl::first_missing(
        module, api.SetupDiDestroyDriverInfoList, api.SetupDiEnumDriverInfoA,
        api.SetupDiBuildDriverInfoList, api.SetupDiSetDeviceInstallParamsA,
        api.SetupDiOpenDevRegKey, api.SetupDiGetDeviceInstallParamsA, api.SetupDiGetSelectedDriverA,
        api.SetupDiGetDriverInfoDetailA, api.SetupDiGetDeviceRegistryPropertyA,
        api.SetupDiDestroyDeviceInfoList, api.SetupDiSetClassInstallParamsA,
        api.SetupDiCallClassInstaller, api.SetupCopyOEMInfA, api.SetupDiGetClassDevsA,
        api.SetupDiEnumDeviceInfo, api.SetupDiSetDeviceRegistryPropertyA, api.InstallHinfSectionW,
        api.SetupCloseInfFile, api.SetupOpenInfFileA, api.SetupGetLineTextA, api.SetupOpenFileQueue,
        api.SetupCloseFileQueue, api.SetupScanFileQueueW, api.SetupInstallFilesFromInfSectionA,
        api.SetupDiEnumDeviceInterfaces, api.SetupDiGetDeviceInterfaceDetailA,
        api.SetupDiGetDeviceInstanceIdA, api.SetupDiOpenDeviceInterfaceRegKey);
}

// Gives the first function that this Windows should have and lacks, or null.
const char* bind_entries(HMODULE module, SetupApi& api) {
    const char* missing = bind_common_entries(module, api);
    if (!qzks_MatchOsMask(OsClass::XpAndLater)) {
        api.CMP_WaitNoPendingInstallEvents.bind(module);
        return missing;
    }
    const char* missing_since_xp =
        kvl::first_missing(module, api.CMP_WaitNoPendingInstallEvents, api.SetupUninstallOEMInfA);
    qzks_Log(Level::Verbose, "we have address of SetupUninstallOEMInf.");
    return missing != nullptr ? missing : missing_since_xp;
}

// One function keeps its suffix in the message.
std::string_view reported_name(std::string_view name) {
    return name == "SetupInstallFilesFromInfSectionA" ? name : documented_name(name);
}

}  // namespace

Status LoadSetupApi(SetupApi& api) {
    if (api.complete) {
        return Status::Success;
    }
    if (api.library.require() != Status::Success) {
        return Status::Failure;
    }
    if (const char* missing = bind_entries(api.library.load(), api)) {
        return api.library.report_missing(reported_name(missing));
    }
    api.complete = true;
    return Status::Success;
}

}  // namespace quords
