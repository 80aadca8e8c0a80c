#pragma once

#include <gmock/gmock.h>

#include <string>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/process_flags.h"
#include "drivers/pnp/setup_api.h"
#include "tests/drivers/expect_error.h"
#include "tests/support/device_tree.h"
#include "tests/support/fake_windows.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/virtual_clock.h"

namespace test {

constexpr char kRecordKey[] = "Software\\Corvane Works\\QUOR\\Driver\\Installer";

// A Windows without devices, on which the DLL has just been loaded and logs verbosely. One test may
// go through several.
class PnpMachine : public DeviceTree {
public:
    explicit PnpMachine(WindowsVersion version = kWindows10) : windows_(version) {
        quords::setup_api = quords::SetupApi();
        quords::process_flags = {.verbose_log = true};
        quords::qzks_ClearLastError();
        delete_key(kRecordKey);
        quords::open_setup_log();
    }

    [[nodiscard]] std::string log() const { return setup_log().substr(log_start_); }

private:
    FakeWindows windows_;
    VirtualClock clock_;
    std::size_t log_start_ = setup_log().size();
};

// While it lives, Windows breaks off each device list after this many devices, with
// ERROR_NO_SYSTEM_RESOURCES (1450), as it may when it runs short.
class BrokenDeviceLists {
public:
    explicit BrokenDeviceLists(DWORD devices) : devices_(devices) {}

private:
    DWORD devices_;
    REPLACED(SetupDiEnumDeviceInfo) enumerate_{
        [this](HDEVINFO list, DWORD index, SP_DEVINFO_DATA* device) {
            return index < devices_ ? SetupDiEnumDeviceInfo(list, index, device)
                                    : failing(FALSE, ERROR_NO_SYSTEM_RESOURCES)();
        }};
};

}  // namespace test
