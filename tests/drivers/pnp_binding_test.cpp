#include <map>

#include "drivers/pnp/catalog.h"
#include "drivers/pnp/device_removal.h"
#include "drivers/pnp/oem_inf.h"
#include "drivers/pnp/package_install.h"
#include "drivers/pnp/rescan.h"
#include "tests/drivers/pnp_machine.h"

namespace quords {
namespace {

using namespace test;

TEST(SetupApiBinding, NamesWhatIsMissingUntilItIsThere) {
    const struct {
        const char* first;
        const char* second;
        const char* reported;
    } cases[] = {
        {"SetupDiSetDeviceInstallParamsA", "", "SetupDiSetDeviceInstallParams"},
        {"InstallHinfSectionW", "CMP_WaitNoPendingInstallEvents", "InstallHinfSection"},
        {"SetupGetLineTextA", "SetupOpenInfFileA", "SetupOpenInfFile"},
        {"SetupScanFileQueue", "", "SetupScanFileQueue"},
        {"SetupInstallFilesFromInfSectionA", "", "SetupInstallFilesFromInfSectionA"},
        {"SetupDiOpenDeviceInterfaceRegKey", "", "SetupDiOpenDeviceInterfaceRegKey"},
        {"SetupUninstallOEMInfA", "", "SetupUninstallOEMInf"},
        {"SetupUninstallOEMInfA", "CMP_WaitNoPendingInstallEvents",
         "CMP_WaitNoPendingInstallEvents"},
    };
    for (const auto& [first, second, reported] : cases) {
        SCOPED_TRACE(reported);
        const PnpMachine machine(kWindowsXp);
        for (int call = 0; call < 2; ++call) {
            const Missing one(first);
            const Missing other(second);
            EXPECT_EQ(LoadSetupApi(setup_api), Status::Failure);
            expect_error(Error::MissingFunction,
                         "Function " + std::string(reported) + " not part of the setupapi.dll");
        }
    }
    const PnpMachine machine;
    {
        const Missing library("setupapi.dll");
        EXPECT_EQ(LoadSetupApi(setup_api), Status::Failure);
        expect_error(Error::LoadLibraryFailed, "setupapi.dll");
    }
    EXPECT_EQ(LoadSetupApi(setup_api), Status::Success);
    const Missing looked_up_before("SetupCopyOEMInfA");
    EXPECT_EQ(LoadSetupApi(setup_api), Status::Success);
}

TEST(SetupApiBinding, StepsFailWithoutIt) {
    PnpMachine machine;
    const FakeDevice& key = machine.add({}, InfText{});
    ASSERT_EQ(LoadSetupApi(setup_api), Status::Success);
    const DeviceListApi bound = setup_api;
    const DeviceList list(bound, nullptr, DIGCF_ALLCLASSES);

    setup_api = SetupApi();
    const Missing function("SetupDiGetSelectedDriverA");
    std::vector<Device> devices;
    ASSERT_TRUE(list.members(devices));
    EXPECT_FALSE(RemoveDevice(list, devices.front()));
    EXPECT_FALSE(DeleteInfSectionFiles(key.driver));
    EXPECT_FALSE(qzks_RemoveOwnDriverPackages());
    EXPECT_FALSE(qzks_RescanDevices());
    EXPECT_EQ(GetInfCatalogKind(key.driver), InfKind::Foreign);
    EXPECT_EQ(InstallPnpDevice({}), PnpResult::Failure);
    EXPECT_EQ(UnInstallPnpDevice({.hardware_id = kKeyHardwareId}), Status::Failure);
    EXPECT_THAT(qzks_RemoveOemInfs(), testing::ElementsAre("oem*.inf"));
    EXPECT_TRUE(key.known);
    EXPECT_EQ(staged_packages().size(), 1U);

    EXPECT_EQ(qzks_WaitNoPendingInstalls(0), PendingInstalls::NoSetupApi);
    expect_error(Error::LoadLibraryFailed, "setupapi.dll");
}

TEST(SetupApiBinding, LibrariesComeFromTheSystemFolderOnly) {
    std::vector<std::string> loaded;
    REPLACED(LoadLibraryExA) watch{[&](const char* name, HANDLE file, DWORD flags) {
        if (flags == LOAD_LIBRARY_SEARCH_SYSTEM32) {
            loaded.emplace_back(name);
        }
        return LoadLibraryExA(name, file, flags);
    }};
    const PnpMachine machine;
    CatalogApi catalog_api;

    InstallPnpDevice({.action = InstallAction::PnpPhantomsOnly});
    qzks_RescanDevices();
    EXPECT_EQ(LoadCatalogApi(catalog_api), Status::Success);

    EXPECT_THAT(loaded, testing::IsSupersetOf(
                            {"setupapi.dll", "newdev.dll", "cfgmgr32.dll", "wintrust.dll"}));
}

TEST(SetupApiBinding, LaterCallsTakeNoFurtherReferenceToALibrary) {
    std::map<HMODULE, int> references;
    REPLACED(LoadLibraryExA) load{[&](auto... args) {
        const HMODULE module = LoadLibraryExA(args...);
        references[module] += module != nullptr;
        return module;
    }};
    REPLACED(FreeLibrary) release{
        [&](HMODULE module) { return --references[module], FreeLibrary(module); }};
    const PnpMachine machine;
    const auto bind_all = [] {
        CatalogApi catalog_api;
        EXPECT_EQ(LoadCatalogApi(catalog_api), Status::Success);
        InstallPnpDevice({.action = InstallAction::PnpPhantomsOnly});
        EXPECT_TRUE(qzks_RescanDevices());
    };
    bind_all();
    const std::map<HMODULE, int> first = references;
    bind_all();
    bind_all();
    EXPECT_EQ(references, first);
}

TEST(PnpInstall, NamesTheLibraryOrFunctionThatItLacks) {
    const struct {
        WindowsVersion windows;
        const char* missing;
        Error error;
        const char* message;
    } cases[] = {
        {kWindows10, "newdev.dll", Error::LoadLibraryFailed, "load newdev.dll"},
        {kWindowsMe, "newdev.dll", Error::LoadLibraryFailed, "load newdev.dll"},
        {kWindows98, "cfgmgr32.dll", Error::LoadLibraryFailed, "load cfgmgr32.dll"},
        {kWindows10, "UpdateDriverForPlugAndPlayDevicesA", Error::MissingFunction,
         "UpdateDriverForPlugAndPlayDevices not part of the newdev.dll"},
        {kWindows10, "CM_Get_DevNode_Status", Error::MissingFunction,
         "CM_Get_DevNode_Status not part of the setupapi.dll"},
        {kWindowsMe, "cfgmgr32.dll", Error::MissingFunction,
         "CM_Get_DevNode_Status not part of the cfgmgr32.dll"},
    };
    for (const auto& [windows, missing, error, message] : cases) {
        SCOPED_TRACE(message);
        const PnpMachine machine(windows);
        const Missing lack(missing);
        EXPECT_EQ(InstallPnpDevice({.action = InstallAction::PnpPackage}), PnpResult::Failure);
        expect_error(error, message);
    }
}

TEST(Rescan, WaitsForPendingInstallsWhereWindowsCanTell) {
    {
        PnpMachine machine;
        machine.stay_busy(70'000);
        EXPECT_EQ(qzks_WaitNoPendingInstalls(0), PendingInstalls::Pending);
        EXPECT_EQ(qzks_WaitNoPendingInstalls(60'000), PendingInstalls::Pending);
        EXPECT_EQ(qzks_WaitNoPendingInstalls(60'000), PendingInstalls::None);
    }
    PnpMachine machine(kWindows2000);
    machine.stay_busy(1);
    const Missing wait("CMP_WaitNoPendingInstallEvents");
    const Missing uninstall("SetupUninstallOEMInfA");
    EXPECT_EQ(qzks_WaitNoPendingInstalls(0), PendingInstalls::None);
}

TEST(Rescan, ReenumeratesThePresentDevicesOfTheKeyBuses) {
    const auto setup_class = [](unsigned long first) {
        return GUID{first, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    };
    PnpMachine machine;
    const FakeDevice& unknown = machine.add({.setup_class = setup_class(0x4D36E97E)});
    const FakeDevice& card = machine.add({.setup_class = setup_class(0x4D36E977)});
    const FakeDevice& usb = machine.add();
    machine.add({.present = false});
    machine.add({.setup_class = setup_class(0x4D36E967)});  // A disk.

    for (const char* name : {"cfgmgr32.dll", "CM_Locate_DevNodeA", "CM_Reenumerate_DevNode"}) {
        const Missing lack(name);
        EXPECT_FALSE(qzks_RescanDevices()) << name;
    }
    EXPECT_TRUE(qzks_RescanDevices());
    EXPECT_THAT(machine.reenumerated, testing::ElementsAre(&usb, &card, &unknown));

    // What a list gave before it broke off is rescanned all the same.
    machine.add();
    machine.reenumerated.clear();
    {
        const BrokenDeviceLists broken(1);
        EXPECT_TRUE(qzks_RescanDevices());
    }
    EXPECT_THAT(machine.reenumerated, testing::ElementsAre(&usb, &card, &unknown));

    REPLACED(CM_Reenumerate_DevNode) refused{returning(CONFIGRET{CR_FAILURE})};
    EXPECT_TRUE(qzks_RescanDevices());
    for (const std::string bus : {"USB", "PCMCIA", "Unknown"}) {
        EXPECT_THAT(machine.log(), testing::HasSubstr("CM_Reenumerate_DevNode " + bus + " failed"));
    }
}

}  // namespace
}  // namespace quords
