#include "installer/engines/key_waits.h"

#include <algorithm>
#include <optional>

#include "cvwcommon/diagnostics/last_error.h"
#include "drivers/keys/device_interfaces.h"
#include "drivers/keys/key_list.h"
#include "drivers/pnp/rescan.h"

namespace quords {
namespace {

constexpr std::uint32_t kDeviceInstallWaitMs = 60'000;
constexpr DWORD kKeySettleMs = 2000;

void wait_for_device_installs(Level level, const char* announcement) {
    if (qzks_WaitNoPendingInstalls(0) == PendingInstalls::None) {
        return;
    }
    qzks_Log(level, announcement);
    if (qzks_WaitNoPendingInstalls(kDeviceInstallWaitMs) != PendingInstalls::None) {
        qzks_Log(level, "DeviceInstall In progress timeout after 60 sec\n");
    }
}

void wait_for_key_installs() {
    wait_for_device_installs(Level::Always, "DeviceInstall in progress wait max 60 sec\n");
}

// 0 also when they cannot be counted.
std::uint32_t count_present_keys() {
    std::uint32_t count = 0;
    if (Cvw_GetNumOfUSBDongles(InterfaceClass::UsbKey, count) != EnumResult::Success) {
        qzks_Log(Level::Verbose, "Cvw_GetNumOfUSBDongles failed\n");
        return 0;
    }
    qzks_Log(Level::Verbose, "found %d keys - wait to load drivers\n", count);
    return count;
}

// The keys whose drivers are loaded; nothing when neither kind can be counted.
std::optional<std::uint32_t> count_loaded_keys(std::uint32_t present) {
    std::uint32_t usual = 0;
    std::uint32_t alternate = 0;
    const EnumResult first = Cvw_GetNumOfUSBDongles(InterfaceClass::QuorKey, usual);
    const EnumResult second = Cvw_GetNumOfUSBDongles(InterfaceClass::QuorKeyAlternate, alternate);
    if (first != EnumResult::Success && second != EnumResult::Success) {
        qzks_Log(Level::Verbose, "Cvw_GetNumOfUSBDongles failed %d %d\n", first, second);
        return std::nullopt;
    }
    const std::uint32_t loaded = usual + alternate;
    if (loaded == present) {
        qzks_Log(Level::Verbose, "found %d keys - loaded %d drivers\n", present, loaded);
    }
    return loaded;
}

std::optional<std::uint32_t> count_initialized_keys() {
    const UniqueKeyList list = Cvw_GetUsbKeyList();
    if (!list) {
        return std::nullopt;
    }
    const std::span<UsbKeyRecord> keys = list.get()->records();
    return static_cast<std::uint32_t>(std::count_if(
        keys.begin(), keys.end(), [](const UsbKeyRecord& key) { return key.is_initialized(); }));
}

void compare_qzk_keys(std::uint32_t expected) {
    std::uint32_t loaded = 0;
    const EnumResult result = Cvw_GetNumOfUSBDongles(InterfaceClass::QzkKey, loaded);
    if (result != EnumResult::Success) {
        qzks_Log(Level::Verbose, "Cvw_GetNumOfUSBDongles failed %d \n", result);
        return;
    }
    qzks_Log(Level::Verbose, "num of loaded QZK %d expected %d\n", loaded, expected);
    if (loaded != expected) {
        qzks_Log(Level::Verbose, "problems num of QZK Keys %d initialized %d\n", loaded, expected);
    }
}

}  // namespace

void wait_for_keys() {
    wait_for_key_installs();
    const std::uint32_t present = count_present_keys();
    const auto loaded = present != 0 ? count_loaded_keys(present) : std::nullopt;
    if (!loaded) {
        return;
    }
    if (*loaded == present) {
        Sleep(kKeySettleMs);
    } else {
        qzks_Log(Level::Verbose, "not all dongles initialized - wait further\n");
    }
    if (const std::optional<std::uint32_t> expected = count_initialized_keys()) {
        wait_for_key_installs();
        compare_qzk_keys(*expected);
    }
}

Rescan rescan_for_keys() {
    qzks_Log(Level::Always, "Rescan required start rescanning for plugged in devices\n");
    if (!qzks_RescanDevices()) {
        return Rescan::NotMade;
    }
    qzks_Log(Level::Verbose, "Rescan started wait for devices to be installed\n");
    qzks_ClearLastError();
    wait_for_device_installs(Level::Verbose, "DeviceInstall in progress wait 60 sec\n");
    qzks_Log(Level::Verbose, "#1\n");
    const std::uint32_t present = count_present_keys();
    if (present == 0) {
        qzks_Log(Level::Verbose, "#3\n");
        return Rescan::FoundNoKey;
    }
    return count_loaded_keys(present) ? Rescan::FoundKeys : Rescan::FoundNoKey;
}

}  // namespace quords
