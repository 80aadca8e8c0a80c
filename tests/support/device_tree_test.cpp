// The device tree's answers where no product test reaches them.

#include "tests/support/device_tree.h"

#include <cfgmgr32.h>
#include <gmock/gmock.h>
#include <newdev.h>
#include <setupapi.h>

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
}

TEST(DeviceTreeDouble, InstallsWhatARescanFoundWhileTheWaitRuns) {
    const VirtualClock clock;
    DeviceTree tree;
    tree.add({.hardware_ids = {"USB\\ROOT_HUB"}}, foreign_inf("USB\\ROOT_HUB"));
    stage_package(InfText{}.text());
    const FakeDevice& key = tree.add({.known = false});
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
