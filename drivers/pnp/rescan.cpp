#include "drivers/pnp/rescan.h"

#include <windows.h>

#include <objbase.h>

#include <array>

#include "cvwcommon/diagnostics/last_error.h"
#include "drivers/pnp/setup_api.h"

namespace quords {
namespace {

struct RescanClass {
    const wchar_t* guid;
    const char* failure_text;
};

constexpr auto kRescanClasses = std::to_array<RescanClass>({
    {L"{36fc9e60-c465-11cf-8056-444553540000}", "CM_Reenumerate_DevNode USB failed"},
    {L"{4D36E977-E325-11CE-BFC1-08002BE10318}", "CM_Reenumerate_DevNode PCMCIA failed"},
    {L"{4D36E97E-E325-11CE-BFC1-08002BE10318}", "CM_Reenumerate_DevNode Unknown failed"},
});

struct RescanApi {
    KVL_ENTRY_POINT(CM_Locate_DevNodeA);
    KVL_ENTRY_POINT(CM_Reenumerate_DevNode);
};

void rescan_class(const RescanApi& api, const RescanClass& device_class) {
    GUID guid{};
    IIDFromString(device_class.guid, &guid);
    const DeviceList list(setup_api, &guid, DIGCF_PRESENT);
    if (!list) {
        return;
    }
    std::vector<Device> devices;
    // The devices that were listed are rescanned all the same.
    if (!list.members(devices)) {
        qzks_Log(Level::Verbose, device_class.failure_text);
    }
    for (const Device& device : devices) {
        if (api.CM_Reenumerate_DevNode(device.DevInst, CM_REENUMERATE_SYNCHRONOUS) != CR_SUCCESS) {
            qzks_Log(Level::Verbose, device_class.failure_text);
        }
    }
}

}  // namespace

PendingInstalls qzks_WaitNoPendingInstalls(std::uint32_t milliseconds) {
    if (LoadSetupApi(setup_api) != Status::Success) {
        qzks_SetLastError(Error::LoadLibraryFailed, kSetupApiLibrary);
        return PendingInstalls::NoSetupApi;
    }
    const auto& wait = setup_api.CMP_WaitNoPendingInstallEvents;
    return wait && wait(milliseconds) == WAIT_TIMEOUT ? PendingInstalls::Pending
                                                      : PendingInstalls::None;
}

bool qzks_RescanDevices() {
    RescanApi api;
    if (!kvl::bind_all(config_manager.load(), api.CM_Locate_DevNodeA, api.CM_Reenumerate_DevNode)) {
        qzks_LogWinError();
        return false;
    }
    if (LoadSetupApi(setup_api) != Status::Success) {
        return false;
    }
    for (const RescanClass& device_class : kRescanClasses) {
        rescan_class(api, device_class);
    }
    return true;
}

}  // namespace quords
