#include "drivers/pnp/phantom_walk.h"

#include <regstr.h>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "drivers/pnp/device_removal.h"
#include "drivers/pnp/hardware_ids.h"
#include "drivers/pnp/setup_api.h"

namespace quords {
namespace {

// Windows 98 and Me rebuild their index of INF files when it is gone.
void reset_driver_database() {
    for (const char* file : {"drvdata.bin", "drvidx.bin"}) {
        DeleteFileA(windows_path("inf", file).c_str());
    }
}

enum class Marking {
    Marked,
    NoFlags,  // The device has none to mark.
    Failed,   // The error is set.
};

// A device that would keep its old driver must not pass for one that takes the new one.
Marking mark_for_reinstall(const DeviceList& list, Device& device) {
    DWORD flags = 0;
    if (!list.read_config_flags(device, flags)) {
        if (GetLastError() == ERROR_INVALID_DATA) {
            return Marking::NoFlags;
        }
        qzks_SetLastError(Error::SetupApi, "SetupDiGetDeviceRegistryProperty", GetLastError());
        return Marking::Failed;
    }
    qzks_Log(Level::Verbose, "SetupDiGetDeviceRegistryProperty returned %x", flags);
    flags = (flags | CONFIGFLAG_REINSTALL) & ~DWORD{CONFIGFLAG_FAILEDINSTALL};
    qzks_Log(Level::Verbose, "SetupDiSetDeviceRegistryProperty  %x", flags);
    if (!setup_api.SetupDiSetDeviceRegistryPropertyA(list.get(), &device, SPDRP_CONFIGFLAGS,
                                                     reinterpret_cast<BYTE*>(&flags),
                                                     sizeof(flags))) {
        qzks_SetLastError(Error::SetupApi, "SetupDiSetDeviceRegistryProperty", GetLastError());
        return Marking::Failed;
    }
    return Marking::Marked;
}

class PhantomWalk {
public:
    PhantomWalk(const InstallLine& line, DeviceStatusQuery* query_status)
        : line_(line), query_status_(query_status) {}

    PnpResult run() {
        const Status walked = for_each_matching_device(
            line_.hardware_id,
            [this](const DeviceList& list, Device& device) { return visit(list, device); });
        if (walked != Status::Success || failed_) {
            return PnpResult::Failure;
        }
        return broke_off_ ? result_ : finish();
    }

private:
    Walk visit(const DeviceList& list, Device& device) {
        qzks_Log(Level::Verbose, "DevId %s found", line_.hardware_id);
        matched_ = true;
        if (is_any_of(os_, OsClass::Win2000)) {
            qzks_Log(Level::Verbose, "remove device and set rescan needed");
            RemoveDevice(list, device);
            result_ = PnpResult::RescanNeeded;
        } else if (is_any_of(os_, OsClass::Win98OrMe)) {
            ask_for_replug();
        } else if (is_phantom(device)) {
            const Marking marking = mark_for_reinstall(list, device);
            broke_off_ = marking == Marking::NoFlags;
            failed_ = marking == Marking::Failed;
            if (marking == Marking::Marked && line_.action != InstallAction::PnpPackage) {
                ask_for_replug();
            }
        }
        return broke_off_ || failed_ ? Walk::Stop : Walk::Continue;
    }

    // A present device whose installation failed counts as one.
    [[nodiscard]] bool is_phantom(const Device& device) const {
        ULONG status = 0;
        ULONG problem = 0;
        const CONFIGRET answer = query_status_(&status, &problem, device.DevInst, 0);
        qzks_Log(Level::Verbose, "err = %d status %x problem %x", answer, status, problem);
        if (answer == CR_SUCCESS && problem != CM_PROB_FAILED_INSTALL) {
            qzks_Log(Level::Verbose, "error != CR_NO_SUCH_DEVINST err = %d status %x problem %x",
                     answer, status, problem);
            return false;
        }
        qzks_Log(Level::Always,
                 "phantom found set CONFIGFLAG_REINSTALL err = %d status %x problem %x", answer,
                 status, problem);
        return true;
    }

    void ask_for_replug() {
        qzks_SetLastError(Error::ReplugKey);
        result_ = PnpResult::ReplugKey;
    }

    [[nodiscard]] PnpResult finish() const {
        if (is_any_of(os_, OsClass::Win98OrMe)) {
            reset_driver_database();
            return PnpResult::ReplugKey;
        }
        return !matched_ && is_any_of(os_, OsClass::NtFamily) ? PnpResult::RescanNeeded : result_;
    }

    const InstallLine& line_;
    DeviceStatusQuery* query_status_;
    OsClass os_ = qzks_GetOsClass();
    PnpResult result_ = PnpResult::Done;
    bool matched_ = false;
    bool broke_off_ = false;
    bool failed_ = false;
};

}  // namespace

PnpResult prepare_phantom_devices(const InstallLine& line, DeviceStatusQuery* query_status) {
    qzks_Log(Level::Verbose, "start check for the phantom device");
    return PhantomWalk(line, query_status).run();
}

}  // namespace quords
