// The device tree's answers where no product test reaches them.

#include "tests/support/device_tree.h"

#include <cfgmgr32.h>
#include <gmock/gmock.h>
#include <newdev.h>
#include <regstr.h>
#include <setupapi.h>

#include <array>

#include "tests/support/files.h"
#include "tests/support/virtual_clock.h"

namespace test {
namespace {

// Bound by name, as the product binds them.
template <class Function>
Function* bound(const char* library, const char* name) {
    return reinterpret_cast<Function*>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(library), name)));
}

// A list closed twice is an invalid handle, even after another list was opened since.
TEST(DeviceTreeDouble, RefusesADeviceListThatIsNotOpen) {
    const DeviceTree tree;
    const HDEVINFO list = SetupDiGetClassDevsA(&kUsbClass, nullptr, nullptr, DIGCF_PRESENT);
    ASSERT_TRUE(SetupDiDestroyDeviceInfoList(list));
    const HDEVINFO other = SetupDiGetClassDevsA(&kUsbClass, nullptr, nullptr, DIGCF_PRESENT);
    EXPECT_NE(other, list);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(list));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(other));
}

TEST(DeviceTreeDouble, UpdatesADriverOnlyToABetterOneUnlessForced) {
    DeviceTree tree;
    const FakeDevice& key = tree.add({}, InfText{});
    const InfText older{.version = "4.20.0.0"};
    write_file("C:\\staging\\older.inf", older.text());
    write_file("C:\\staging\\" + older.catalog, "catalogue");
    const auto update = [](const char* id, DWORD flags) {
        BOOL restart = TRUE;
        if (!UpdateDriverForPlugAndPlayDevicesA(nullptr, id, "C:\\staging\\older.inf", flags,
                                                &restart)) {
            return GetLastError();
        }
        EXPECT_FALSE(restart);
        return DWORD{ERROR_SUCCESS};
    };

    EXPECT_EQ(update(kKeyHardwareId, 0), DWORD{ERROR_NO_MORE_ITEMS});
    EXPECT_EQ(update(kKeyHardwareId, 0x8), DWORD{ERROR_INVALID_FLAGS});
    EXPECT_EQ(update("USB\\VID_0529", INSTALLFLAG_FORCE), DWORD{ERROR_NO_SUCH_DEVINST});
    EXPECT_EQ(read_file(kInfFolder + key.driver), InfText{}.text());

    EXPECT_EQ(update(kKeyHardwareId, INSTALLFLAG_FORCE), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(read_file(kInfFolder + key.driver), older.text());

    // Ours beats the one it has now, but not one that waits in the store.
    const std::string better = stage_package(InfText{.version = "5.0.0.0"}.text());
    write_file("C:\\staging\\ours.inf", InfText{}.text());
    const auto offer_ours = [] {
        return UpdateDriverForPlugAndPlayDevicesA(nullptr, kKeyHardwareId, "C:\\staging\\ours.inf",
                                                  0, nullptr)
                   ? DWORD{ERROR_SUCCESS}
                   : GetLastError();
    };
    EXPECT_EQ(offer_ours(), DWORD{ERROR_NO_MORE_ITEMS});
    EXPECT_EQ(read_file(kInfFolder + key.driver), older.text());
    EXPECT_EQ(staged_packages().size(), 3U);
    unstage_package(better);
    EXPECT_EQ(offer_ours(), DWORD{ERROR_SUCCESS});
}

// An identical INF with another catalogue is another package.
TEST(DeviceTreeDouble, StoresAnInfAgainWhenItsCatalogueDiffers) {
    const DeviceTree tree;
    write_file("C:\\staging\\cvwusb.inf", InfText{}.text());
    const auto copy = [](const std::string& catalog) {
        write_file("C:\\staging\\cvwusb.cat", catalog);
        std::array<char, MAX_PATH> stored{};
        EXPECT_TRUE(SetupCopyOEMInfA("C:\\staging\\cvwusb.inf", nullptr, SPOST_PATH, 0,
                                     stored.data(), MAX_PATH, nullptr, nullptr));
        return std::string(stored.data());
    };
    const std::string first = copy("signed once");
    EXPECT_EQ(copy("signed once"), first);
    const std::string second = copy("signed again");
    EXPECT_NE(second, first);
    EXPECT_EQ(read_file(second), read_file(first));
    EXPECT_EQ(staged_packages().size(), 2U);
}

// A driver that did not start shows none of its interfaces, though the device has it.
TEST(DeviceTreeDouble, ListsOnlyTheInterfacesOfDriversThatStarted) {
    DeviceTree tree;
    for (const ULONG problem : {0UL, ULONG{CM_PROB_FAILED_START}, ULONG{CM_PROB_UNSIGNED_DRIVER}}) {
        tree.add({.problem = problem, .interfaces = {kKeyInterfaces[0]}}, InfText{});
    }
    const HDEVINFO list = SetupDiGetClassDevsA(&kKeyInterfaces[0], nullptr, nullptr,
                                               DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{.cbSize = sizeof(data)};
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(list, nullptr, &kKeyInterfaces[0], 0, &data));
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list, nullptr, &kKeyInterfaces[0], 1, &data));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_MORE_ITEMS});
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
}

// A rescan sets up what arrived below the device rescanned; what was set up before, and failed or
// was marked for reinstallation, only when asked to retry.
TEST(DeviceTreeDouble, RescanSetsUpOnlyWhatArrivedBelowTheRescannedDevice) {
    const VirtualClock clock;
    DeviceTree tree;
    tree.install_milliseconds = 0;
    const FakeDevice& hub =
        tree.add({.hardware_ids = {"USB\\ROOT_HUB"}}, foreign_inf("USB\\ROOT_HUB"));
    const FakeDevice& other_hub =
        tree.add({.hardware_ids = {"USB\\ROOT_HUB20"}}, foreign_inf("USB\\ROOT_HUB20"));
    stage_package(InfText{}.text());
    const FakeDevice& arrived = tree.add({.known = false, .bus = &hub});
    const FakeDevice& failed = tree.add({.config_flags = CONFIGFLAG_FAILEDINSTALL, .bus = &hub});
    const FakeDevice& elsewhere = tree.add({.known = false, .bus = &other_hub});
    const auto reenumerate =
        bound<decltype(CM_Reenumerate_DevNode)>("cfgmgr32.dll", "CM_Reenumerate_DevNode");

    EXPECT_EQ(reenumerate(1, CM_REENUMERATE_SYNCHRONOUS), CONFIGRET{CR_SUCCESS});
    EXPECT_FALSE(arrived.driver.empty());
    EXPECT_TRUE(failed.driver.empty());
    EXPECT_FALSE(elsewhere.known);

    EXPECT_EQ(reenumerate(1, CM_REENUMERATE_RETRY_INSTALLATION), CONFIGRET{CR_SUCCESS});
    EXPECT_FALSE(failed.driver.empty());
    EXPECT_FALSE(elsewhere.known);
}

TEST(DeviceTreeDouble, InstallsWhatARescanFoundWhileTheWaitRuns) {
    const VirtualClock clock;
    DeviceTree tree;
    const FakeDevice& hub =
        tree.add({.hardware_ids = {"USB\\ROOT_HUB"}}, foreign_inf("USB\\ROOT_HUB"));
    stage_package(InfText{}.text());
    const FakeDevice& key = tree.add({.known = false, .bus = &hub});
    const auto reenumerate =
        bound<decltype(CM_Reenumerate_DevNode)>("cfgmgr32.dll", "CM_Reenumerate_DevNode");
    const auto wait = bound<DWORD(DWORD)>("setupapi.dll", "CMP_WaitNoPendingInstallEvents");

    EXPECT_EQ(reenumerate(1, CM_REENUMERATE_SYNCHRONOUS), CONFIGRET{CR_SUCCESS});

    EXPECT_TRUE(key.known);
    EXPECT_EQ(wait(0), DWORD{WAIT_TIMEOUT});
    EXPECT_EQ(wait(1000), DWORD{WAIT_TIMEOUT});
    EXPECT_TRUE(key.driver.empty());
    EXPECT_EQ(wait(60'000), DWORD{WAIT_OBJECT_0});
    EXPECT_FALSE(key.driver.empty());
    ASSERT_EQ(clock.sleeps.size(), 2U);
    EXPECT_EQ(clock.sleeps[0], 1000U);
    EXPECT_LE(clock.sleeps[1], tree.install_milliseconds - 1000);
}

}  // namespace
}  // namespace test
