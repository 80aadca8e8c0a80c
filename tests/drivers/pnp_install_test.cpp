#include <newdev.h>
#include <regstr.h>

#include <cstring>
#include <tuple>

#include "drivers/pnp/package_install.h"
#include "tests/drivers/pnp_machine.h"

namespace quords {
namespace {

using namespace test;
using enum InstallAction;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr char kStaging[] = "C:\\windows\\staging\\";

// The package staged with its catalogue, as the cabinet pass leaves it.
InstallLine line_for(InstallAction action, const std::string& inf = "cvwusb.inf",
                     const InfText& package = {}) {
    write_file(kStaging + inf, package.text());
    if (!package.catalog.empty()) {
        write_file(kStaging + package.catalog, "catalogue");
    }
    return {
        .target_name = inf, .folder = "staging", .action = action, .hardware_id = kKeyHardwareId};
}

TEST(PnpInstall, UpdatesPresentKeysAndThenStops) {
    const struct {
        const char* inf;
        InstallAction action;
        bool busy;
        bool retries_in_use;
    } cases[] = {
        {"cvwusb.inf", PnpPackage, false, true},    {"cvwquor.inf", PnpFurtherId, true, true},
        {"cvwqzk.inf", PnpPackage, false, true},    {"CVWUSB.INF", PnpPackage, false, false},
        {"cvwpccard.inf", PnpPackage, true, false},
    };
    for (const auto& [inf, action, busy, retries_in_use] : cases) {
        SCOPED_TRACE(inf);
        PnpMachine machine;
        const FakeDevice& key = machine.add({.busy = busy}, {.version = "4.25.0.0"});
        const FakeDevice& phantom = machine.add({.present = false});

        EXPECT_EQ(InstallPnpDevice(line_for(action, inf)), PnpResult::Done);

        EXPECT_EQ(key.driver, "oem1.inf");
        EXPECT_EQ(phantom.config_flags, 0U);
        EXPECT_FALSE(key_exists(kRecordKey));
        EXPECT_EQ(process_flags.reboot_needed, busy);
        EXPECT_EQ(process_flags.retry_in_use, retries_in_use);
    }
}

TEST(PnpInstall, AnUpdateThatFailsDecidesWhetherThePackageIsStaged) {
    const struct {
        WindowsVersion windows;
        InstallAction action;
        DWORD error;
        DWORD install_count;
        const char* logged;  // Null when the package is staged.
    } cases[] = {
        {kWindows7, PnpPackage, ERROR_NO_SUCH_DEVINST, 1, nullptr},
        {kWindows10, PnpFurtherId, ERROR_NO_SUCH_DEVINST, 0, "we do not call setupcopyoeminf"},
        {kWindows10, PnpPackage, ERROR_SUCCESS, 0, nullptr},
        {kWindows8, PnpFurtherId, ERROR_NO_MORE_ITEMS, 0, nullptr},
        {kWindows10, PnpPackage, ERROR_NO_MORE_ITEMS, 1, "not a better match"},
        {kWindows7, PnpPackage, ERROR_SUCCESS, 0, "not a better match"},
    };
    for (const auto& [windows, action, error, install_count, logged] : cases) {
        SCOPED_TRACE(testing::Message() << windows.major << '.' << windows.minor << ' ' << error);
        PnpMachine machine(windows);
        const std::string foreign = stage_package(foreign_inf("PCI\\VEN_1").text());
        set_dword(kRecordKey, "InstCount", install_count);
        REPLACED(UpdateDriverForPlugAndPlayDevicesA) update{failing(FALSE, error)};

        const PnpResult result = InstallPnpDevice(line_for(action));

        if (logged == nullptr) {
            EXPECT_EQ(result, PnpResult::RescanNeeded);
            EXPECT_EQ(get_string(kRecordKey, "cvwusb.inf"), "C:\\windows\\inf\\oem1.inf");
        } else {
            EXPECT_EQ(result, PnpResult::Done);
            EXPECT_THAT(staged_packages(), ElementsAre(foreign));
            EXPECT_THAT(machine.log(), HasSubstr(logged));
        }
        EXPECT_FALSE(process_flags.retry_in_use);
    }
}

TEST(PnpInstall, LeavesADriverThatRanksHigherInPlace) {
    // Ours is 4.26.0.0 of 01/01/2020, for the device's second id.
    const struct {
        const char* what;
        InfText installed;
        bool kept;
    } cases[] = {
        {"an older version of a later date", {.version = "4.20.0.0", .date = "06/30/2021"}, true},
        {"a closer match",
         {.hardware_id = "USB\\VID_0529&PID_0001&REV_0100",
          .version = "1.0.0.0",
          .date = "01/01/2019"},
         true},
        {"a higher version of an earlier date",
         {.version = "9.0.0.0", .date = "12/31/2019"},
         false},
    };
    for (const auto& [what, installed, kept] : cases) {
        for (const DWORD install_count : {0U, 1U}) {
            SCOPED_TRACE(testing::Message() << what << ", install count " << install_count);
            PnpMachine machine;
            set_dword(kRecordKey, "InstCount", install_count);
            const FakeDevice& key = machine.add({}, installed);
            const std::string before = key.driver;

            EXPECT_EQ(InstallPnpDevice(line_for(PnpPackage)), PnpResult::Done);

            EXPECT_EQ(key.driver == before, kept);
            EXPECT_EQ(read_file(kInfFolder + key.driver), (kept ? installed : InfText{}).text());
            // A first install puts our package into the store all the same.
            const bool staged = !kept || install_count == 0;
            EXPECT_EQ(staged_packages().size(), staged ? 2U : 1U);
            EXPECT_EQ(get_string(kRecordKey, "cvwusb.inf").has_value(), kept && staged);
        }
    }
}

// Ours beats the key's driver but not one in the store, so Windows declines it and the key keeps
// what it has.
TEST(PnpInstall, TellsWhichDriverTheKeyKeepsWhenTheStoreHoldsABetterOne) {
    PnpMachine machine;
    set_dword(kRecordKey, "InstCount", 1);
    const FakeDevice& key = machine.add({}, {.version = "4.20.0.0"});
    stage_package(InfText{.version = "9.0.0.0", .date = "06/30/2021"}.text());

    EXPECT_EQ(InstallPnpDevice(line_for(PnpPackage)), PnpResult::Done);

    EXPECT_EQ(read_file(kInfFolder + key.driver), InfText{.version = "4.20.0.0"}.text());
    EXPECT_THAT(machine.log(), HasSubstr("the key keeps the driver of C:\\windows\\inf\\" +
                                         key.driver + " version 4.20.0.0"));
    EXPECT_EQ(last_error().code, Error::None);
}

// What an earlier line recorded stays for the engine, whether or not the search for the log works.
TEST(PnpInstall, TheSearchForTheKeptDriverLeavesTheRecordAsItWas) {
    for (const bool search_fails : {false, true}) {
        SCOPED_TRACE(search_fails ? "the search fails" : "the search works");
        PnpMachine machine;
        set_dword(kRecordKey, "InstCount", 1);
        machine.add({}, {.version = "4.20.0.0"});
        stage_package(InfText{.version = "9.0.0.0", .date = "06/30/2021"}.text());
        qzks_SetLastError(Error::ReplugKey);
        std::optional<REPLACED(SetupDiGetClassDevsA)> no_list;
        if (search_fails) {
            no_list.emplace(failing(INVALID_HANDLE_VALUE, ERROR_NO_SYSTEM_RESOURCES));
        }

        EXPECT_EQ(InstallPnpDevice(line_for(PnpPackage)), PnpResult::Done);

        EXPECT_EQ(last_error().code, Error::ReplugKey);
    }
}

TEST(PnpInstall, StagesAPackageOnlyWithItsCatalogue) {
    const struct {
        WindowsVersion windows;
        const char* catalog;  // Empty when the INF names none.
        bool beside;
        const char* windows_error;  // Null when the package is staged.
    } cases[] = {
        {kWindows10, "cvwusb.cat", true, nullptr},
        {kWindows10, "cvwusb.cat", false, "Windows Error: 2."},
        {kWindowsVista, "", false, "Windows Error: -536870353."},
        {kWindowsXp, "cvwusb.cat", false, nullptr},
    };
    for (const auto& [windows, catalog, beside, windows_error] : cases) {
        SCOPED_TRACE(testing::Message() << windows.major << '.' << windows.minor << ' ' << catalog);
        PnpMachine machine(windows);
        const InstallLine line = line_for(PnpPackage, "cvwusb.inf", {.catalog = catalog});
        if (!beside) {
            DeleteFileA((kStaging + std::string(catalog)).c_str());
        }

        const PnpResult result = InstallPnpDevice(line);

        if (windows_error == nullptr) {
            EXPECT_EQ(result, PnpResult::RescanNeeded);
            EXPECT_EQ(staged_packages().size(), 1U);
        } else {
            EXPECT_EQ(result, PnpResult::Failure);
            expect_error(Error::CannotInstallInf, windows_error);
            EXPECT_THAT(staged_packages(), IsEmpty());
            EXPECT_FALSE(key_exists(kRecordKey));
        }
    }
}

TEST(PnpInstall, MarksPhantomsAndFailedDevicesForReinstallation) {
    constexpr DWORD kBefore = CONFIGFLAG_FAILEDINSTALL | CONFIGFLAG_DISABLED;
    constexpr DWORD kMarked = CONFIGFLAG_REINSTALL | CONFIGFLAG_DISABLED;
    const struct {
        const char* name;
        InstallAction action;
        FakeDevice device;
        bool has_driver;
        PnpResult result;
        std::optional<DWORD> flags;
    } cases[] = {
        {"phantom",
         PnpPackage,
         {.present = false, .config_flags = kBefore},
         false,
         PnpResult::Done,
         kMarked},
        {"phantom, not staging",
         PnpPhantomsOnly,
         {.present = false, .config_flags = kBefore},
         false,
         PnpResult::ReplugKey,
         kMarked},
        {"failed",
         PnpPhantomsOnly,
         {.config_flags = kBefore},
         false,
         PnpResult::ReplugKey,
         kMarked},
        {"other problem", PnpPhantomsOnly, {.problem = CM_PROB_DISABLED}, true, PnpResult::Done, 0},
        {"working", PnpPhantomsOnly, {}, true, PnpResult::Done, 0},
        {"no flags",
         PnpPhantomsOnly,
         {.present = false, .config_flags = {}},
         false,
         PnpResult::Done,
         {}},
        {"later id",
         PnpPackage,
         {.hardware_ids = {std::string(600, 'x'), "usb\\vid_0529&pid_0001&rev_1"},
          .present = false},
         false,
         PnpResult::Done,
         CONFIGFLAG_REINSTALL},
        {"shorter id",
         PnpPackage,
         {.hardware_ids = {"USB\\VID_0529"}, .present = false},
         false,
         PnpResult::RescanNeeded,
         0},
        {"no ids",
         PnpPhantomsOnly,
         {.hardware_ids = {}, .present = false},
         false,
         PnpResult::RescanNeeded,
         0},
    };
    for (const auto& [name, action, device, has_driver, result, flags] : cases) {
        SCOPED_TRACE(name);
        PnpMachine machine;
        const FakeDevice foreign{.hardware_ids = {"USB\\VID_1234&PID_0001"}, .present = false};
        machine.add(foreign);
        if (has_driver) {
            machine.add(device, InfText{});
        } else {
            machine.add(device);
        }
        machine.add(foreign);

        EXPECT_EQ(InstallPnpDevice(line_for(action)), result);

        EXPECT_EQ(machine.devices[1].config_flags, flags);
        EXPECT_TRUE(machine.devices[0] == foreign && machine.devices[2] == foreign);
        EXPECT_EQ(staged_packages().size(), action == PnpPackage || has_driver ? 1U : 0U);
        EXPECT_EQ(last_error().code,
                  result == PnpResult::ReplugKey ? Error::ReplugKey : Error::None);
    }
}

// A phantom left unmarked would keep its old driver, whatever follows it; nor has a step that
// failed asked for the key, on any line that reaches the phantoms.
TEST(PnpInstall, ARefusedMarkingEndsTheWalkAsAFailure) {
    for (const InstallAction action : {PnpPackage, PnpFurtherId, PnpPhantomsOnly}) {
        SCOPED_TRACE(static_cast<int>(action));
        PnpMachine machine;
        machine.add({.present = false});
        const FakeDevice& next = machine.add({.present = false});
        // Windows found a driver itself, and a first install stages ours all the same.
        REPLACED(UpdateDriverForPlugAndPlayDevicesA) declined{failing(FALSE, ERROR_NO_MORE_ITEMS)};
        REPLACED(SetupDiSetDeviceRegistryPropertyA) refused{[refusals = 1](auto... args) mutable {
            return refusals-- > 0 ? failing(FALSE, ERROR_ACCESS_DENIED)()
                                  : SetupDiSetDeviceRegistryPropertyA(args...);
        }};

        EXPECT_EQ(InstallPnpDevice(line_for(action)), PnpResult::Failure);

        expect_error(Error::SetupApi,
                     "SetupDiSetDeviceRegistryProperty call failed unexpectedly.Windows error 5");
        EXPECT_EQ(next.config_flags, 0U);
    }
}

// The devices before the break have been visited: a walk that they ended needs no more of the
// list, and one that needed more fails with the error of the break.
TEST(PnpInstall, AListThatBreaksOffFailsOnlyAWalkThatWentOn) {
    const struct {
        const char* name;
        FakeDevice first;
        PnpResult result;
    } cases[] = {
        {"a phantom without flags ends the walk",
         {.present = false, .config_flags = {}},
         PnpResult::Done},
        {"a phantom is marked", {.present = false}, PnpResult::Failure},
    };
    for (const auto& [name, first, result] : cases) {
        SCOPED_TRACE(name);
        PnpMachine machine;
        machine.add(first);
        machine.add({.present = false});
        const BrokenDeviceLists broken(1);

        EXPECT_EQ(InstallPnpDevice(line_for(PnpPhantomsOnly)), result);

        if (result == PnpResult::Failure) {
            expect_error(Error::SetupApi,
                         "SetupDiEnumDeviceInfo call failed unexpectedly.Windows error 1450");
        }
        EXPECT_EQ(last_error().code, Error::None);
        EXPECT_EQ(machine.devices[1].config_flags, 0U);
    }
}

TEST(PnpInstall, Windows2000RemovesThePhantomAndWindows9xResetsItsDatabase) {
    {
        PnpMachine machine(kWindows2000);
        const FakeDevice& phantom = machine.add({.present = false});
        EXPECT_EQ(InstallPnpDevice(line_for(PnpPackage)), PnpResult::RescanNeeded);
        EXPECT_FALSE(phantom.known);
    }
    for (const WindowsVersion windows : {kWindows98, kWindowsMe}) {
        PnpMachine machine(windows);
        const bool has_key = windows.minor == kWindows98.minor;
        const FakeDevice& key = machine.add({.known = has_key});
        write_file("C:\\windows\\inf\\drvdata.bin", "");
        write_file("C:\\windows\\inf\\drvidx.bin", "");

        EXPECT_EQ(InstallPnpDevice(line_for(PnpPackage)), PnpResult::ReplugKey);

        EXPECT_EQ(last_error().code, has_key ? Error::ReplugKey : Error::None);
        EXPECT_THAT(key.driver, IsEmpty());
        EXPECT_THAT(staged_packages(), IsEmpty());
        EXPECT_THAT(names_in(kInfFolder),
                    testing::Not(testing::Contains(testing::EndsWith(".bin"))));
    }
}

TEST(PnpInstall, ReportsEachFailure) {
    PnpMachine machine;
    machine.add({.present = false});
    InstallLine line = line_for(PnpPackage);
    const auto expect_failure = [&](Error error, const std::string& message) {
        EXPECT_EQ(InstallPnpDevice(line), PnpResult::Failure) << message;
        expect_error(error, message);
    };
    {
        // Neither are present keys updated, nor is the package staged for those to come.
        REPLACED(UpdateDriverForPlugAndPlayDevicesA) refused{
            failing(FALSE, ERROR_NO_CATALOG_FOR_OEM_INF)};
        expect_failure(Error::CannotInstallInf, "cvwusb.inf file. Windows Error: -536870353.");
        EXPECT_THAT(staged_packages(), IsEmpty());
    }
    {
        REPLACED(SetupCopyOEMInfA) denied{failing(FALSE, ERROR_ACCESS_DENIED)};
        expect_failure(Error::CannotInstallInf, "staging\\cvwusb.inf file. Windows Error: 5.");
    }
    {
        REPLACED(RegSetValueExA) denied{returning(LSTATUS{ERROR_ACCESS_DENIED})};
        EXPECT_EQ(InstallPnpDevice(line), PnpResult::Failure);
        EXPECT_EQ(last_error().code, Error::Registry);
    }
    {
        REPLACED(SetupDiGetClassDevsA) denied{failing(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED)};
        expect_failure(Error::SetupApi,
                       "SetupDiGetClassDevs call failed unexpectedly.Windows error 5");
    }
    {
        REPLACED(SetupDiGetDeviceRegistryPropertyA) denied{failing(FALSE, ERROR_ACCESS_DENIED)};
        expect_failure(Error::SetupApi, "SetupDiGetDeviceRegistryProperty call failed");
    }
    {
        REPLACED(SetupDiEnumDeviceInfo) broken{failing(FALSE, ERROR_NO_SYSTEM_RESOURCES)};
        expect_failure(Error::SetupApi,
                       "SetupDiEnumDeviceInfo call failed unexpectedly.Windows error 1450");
    }
    // A phantom that is not marked would keep its old driver.
    {
        REPLACED(SetupDiGetDeviceRegistryPropertyA) denied{[](auto... args) {
            const DWORD property = std::get<2>(std::tuple(args...));
            return property == SPDRP_CONFIGFLAGS ? failing(FALSE, ERROR_ACCESS_DENIED)()
                                                 : SetupDiGetDeviceRegistryPropertyA(args...);
        }};
        expect_failure(Error::SetupApi,
                       "SetupDiGetDeviceRegistryProperty call failed unexpectedly.Windows error 5");
    }
    {
        REPLACED(SetupDiSetDeviceRegistryPropertyA) denied{failing(FALSE, ERROR_ACCESS_DENIED)};
        expect_failure(Error::SetupApi,
                       "SetupDiSetDeviceRegistryProperty call failed unexpectedly.Windows error 5");
    }
    {
        REPLACED(LocalAlloc) exhausted{failing(HLOCAL{}, ERROR_NOT_ENOUGH_MEMORY)};
        expect_failure(Error::OutOfMemory, "allocate 54 bytes");
    }
    EXPECT_EQ(machine.devices[0].config_flags, 0U);

    // The longest path is handed to Windows, which finds no INF there.
    line.folder.resize(259 - std::strlen("C:\\windows\\\\cvwusb.inf"), 'x');
    expect_failure(Error::CannotInstallInf, line.folder + "\\cvwusb.inf file. Windows Error: 2.");
    line.folder += 'x';
    expect_failure(Error::PathTooLong, line.folder + "\\cvwusb.inf");
}

}  // namespace
}  // namespace quords
