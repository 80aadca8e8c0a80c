// The key's driver package: first on the device-tree double, then with a real device and driver.

#include <cfgmgr32.h>
#include <newdev.h>
#include <regstr.h>

#include <algorithm>
#include <array>
#include <span>
#include <sstream>

#include "tests/e2e/fixture.h"
#include "tests/support/device_tree.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr char kPcCardId[] = "PCMCIA\\Corvane_Works_Ltd.-Brenmoth_V2.0-73FD";
constexpr char kHubId[] = "USB\\ROOT_HUB";
constexpr char kMouseId[] = "USB\\VID_1234&PID_0001";
constexpr char kPrinterId[] = "USBPRINT\\OTHER_PRINTER";
constexpr GUID kPrinterClass{
    0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr Outcome kRestart{QUORDS_STATUS_REBOOT_REQUIRED, QUORDS_ERROR_REBOOT_REQUIRED};

std::string inf_line(int action, const std::string& hardware_id = kKeyHardwareId) {
    return "16382,0,cvwusb.inf,cvwusb.inf,system32\\setup\\corvane\\quorzk,system32\\drivers," +
           std::to_string(action) + ',' + hardware_id + ",,,,3,\r\n";
}

// Every install ends by setting the Brenmoth driver's parameter, and leaves an error when it is
// missing. Windows takes the key's package only with its catalogue beside it.
std::string brenmoth_and_catalog_lines() {
    std::istringstream sample(read_file(payload_file("0pdc.txt")));
    std::string lines;
    for (std::string line; std::getline(sample, line);) {
        if (line.find("brenmoth") != std::string::npos ||
            line.find("cvwusb.cat") != std::string::npos) {
            lines += line + '\n';
        }
    }
    return lines;
}

// A machine with other vendors' devices and packages, which every test must leave as they were.
class PlugAndPlay : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        const FakeDevice& hub = tree.add({.hardware_ids = {kHubId}}, foreign_inf(kHubId));
        tree.add({.hardware_ids = {kMouseId}, .present = false}, foreign_inf(kMouseId));
        // Its driver came into the store after its installation had failed: only a rescan that
        // retries installations would set it up.
        tree.add({.hardware_ids = {kPrinterId},
                  .setup_class = kPrinterClass,
                  .config_flags = CONFIGFLAG_FAILEDINSTALL,
                  .bus = &hub});
        stage_package(foreign_inf(kPrinterId).text());
        stage_package(foreign_inf(kKeyHardwareId).text());
        foreign_devices_ = tree.devices;
        foreign_packages_ = staged_packages();
        load_lines(inf_line(2) + inf_line(12, kPcCardId));
    }

    void TearDown() override {
        EXPECT_TRUE(
            std::equal(foreign_devices_.begin(), foreign_devices_.end(), tree.devices.begin()));
        EXPECT_THAT(staged_packages(), testing::IsSupersetOf(foreign_packages_));
        EndToEnd::TearDown();
    }

    // The sample package, cut down to these install lines.
    void load_lines(const std::string& lines) {
        payload["0pdc.txt"] = brenmoth_and_catalog_lines() + lines;
        load_dll(write_package(payload));
    }

    [[nodiscard]] std::vector<std::string> our_packages() const {
        std::vector<std::string> names = staged_packages();
        std::erase_if(
            names, [&](const auto& name) { return std::ranges::count(foreign_packages_, name); });
        return names;
    }

    void expect_clean_uninstall() {
        EXPECT_EQ(uninstall().status, QUORDS_STATUS_SUCCESS);
        EXPECT_THAT(our_packages(), testing::IsEmpty());
    }

    DeviceTree tree;
    Payload payload;

private:
    std::deque<FakeDevice> foreign_devices_;
    std::vector<std::string> foreign_packages_;
};

TEST_F(PlugAndPlay, WithoutAKeyThePackageWaitsInTheStore) {
    ASSERT_EQ(install(QUORDS_FLAG_NO_RESCAN), kSuccess);
    EXPECT_THAT(tree.reenumerated, testing::IsEmpty());
    ASSERT_EQ(install(QUORDS_FLAG_DO_NOT_COUNT), kSuccess);
    EXPECT_THAT(tree.reenumerated, ElementsAre(&tree.devices[0]));

    ASSERT_THAT(our_packages(), ElementsAre("oem4.inf"));
    EXPECT_EQ(get_string(kInstallerKey, "cvwusb.inf"), "C:\\windows\\inf\\oem4.inf");
    EXPECT_EQ(read_file("C:\\windows\\inf\\oem4.inf"), payload["cvwusb.inf"]);

    expect_clean_uninstall();
}

// An earlier release shipped the same INF with another catalogue, so Windows keeps the two apart;
// the uninstall knows both by the catalogue that they name.
TEST_F(PlugAndPlay, TheSameInfWithAnotherCatalogueIsStoredApartAndRemovedToo) {
    const std::string earlier = stage_package(payload["cvwusb.inf"], "an earlier catalogue");

    ASSERT_EQ(install(QUORDS_FLAG_NO_RESCAN), kSuccess);
    ASSERT_EQ(our_packages().size(), 2U);
    const std::string recorded = get_string(kInstallerKey, "cvwusb.inf").value_or("");
    EXPECT_NE(recorded, kInfFolder + earlier);
    EXPECT_EQ(read_file(recorded), payload["cvwusb.inf"]);

    expect_clean_uninstall();
}

TEST_F(PlugAndPlay, APluggedInKeyGetsTheDriverAndGoesWithEachCopyOfIt) {
    const FakeDevice& key = tree.add({}, {.version = "4.20.0.0", .catalog = ""});

    ASSERT_EQ(install(), kSuccess);
    EXPECT_EQ(read_file(kInfFolder + key.driver), payload["cvwusb.inf"]);
    EXPECT_EQ(our_packages().size(), 2U);

    expect_clean_uninstall();
    EXPECT_FALSE(key.known);
}

// Windows declines ours for a later one in the store, which the key has not taken either.
TEST_F(PlugAndPlay, AKeyThatKeepsItsDriverIsReportedWithIt) {
    const FakeDevice& key = tree.add({}, {.version = "4.20.0.0"});
    stage_package(InfText{.version = "4.30.0.0", .date = "06/30/2021"}.text());

    ASSERT_EQ(install(QUORDS_FLAG_VERBOSE_LOG), kSuccess);

    EXPECT_EQ(read_file(kInfFolder + key.driver), InfText{.version = "4.20.0.0"}.text());
    EXPECT_THAT(setup_log(), HasSubstr("the key keeps the driver of C:\\windows\\inf\\" +
                                       key.driver + " version 4.20.0.0"));
    std::array<char, 4096> report{};
    uint32_t size = report.size();
    ASSERT_EQ(quords_GetInfoEx(report.data(), &size), QUORDS_STATUS_SUCCESS);
    EXPECT_EQ(reinterpret_cast<const quords_info_ex*>(report.data())->installed_version,
              4U << 16 | 20U);

    expect_clean_uninstall();
}

TEST_F(PlugAndPlay, APhantomTakesTheNewDriverWhenItReturns) {
    FakeDevice& key = tree.add({.present = false}, {.version = "4.20.0.0"});

    ASSERT_EQ(install(), kSuccess);
    EXPECT_EQ(key.config_flags, DWORD{CONFIGFLAG_REINSTALL});
    key.present = true;
    tree.enumerate();
    EXPECT_EQ(read_file(kInfFolder + key.driver), payload["cvwusb.inf"]);

    key.present = false;
    expect_clean_uninstall();
    EXPECT_FALSE(key.known);
}

TEST_F(PlugAndPlay, Windows2000FindsAnUnreportedKeyByARescan) {
    const FakeWindows windows_2000(kWindows2000);
    const FakeDevice& phantom = tree.add({.present = false});
    const FakeDevice& key = tree.add({.known = false,
                                      .interfaces = {kKeyInterfaces[0], kKeyInterfaces[3]},
                                      .bus = &tree.devices[0]});

    ASSERT_EQ(install(QUORDS_FLAG_VERBOSE_LOG), kSuccess);
    EXPECT_FALSE(phantom.known);
    EXPECT_THAT(our_packages(), ElementsAre(key.driver));
    EXPECT_THAT(setup_log(), HasSubstr("found 1 keys - loaded 1 drivers"));

    expect_clean_uninstall();
}

TEST_F(PlugAndPlay, AKeyInUseAsksForARestart) {
    tree.add({.busy = true});
    EXPECT_EQ(install(), kRestart);
    EXPECT_EQ(install_count(), 1U);

    load_lines("");
    EXPECT_EQ(uninstall(), kRestart);
    EXPECT_THAT(our_packages(), testing::IsEmpty());
}

TEST_F(PlugAndPlay, AKeyWhoseInstallFailedAsksForAReplug) {
    const FakeDevice& key =
        tree.add({.problem = CM_PROB_FAILED_INSTALL, .config_flags = CONFIGFLAG_FAILEDINSTALL});
    load_lines(inf_line(5));

    EXPECT_EQ(install(), (Outcome{QUORDS_STATUS_REPLUG_KEY, QUORDS_ERROR_REPLUG_KEY}));

    EXPECT_EQ(key.config_flags, DWORD{CONFIGFLAG_REINSTALL});
    EXPECT_EQ(install_count(), 1U);
}

// Only Windows 98 and Me ask for a key after a rescan, and no line leads to a rescan there. So this
// machine becomes Windows 98 once its rescan has begun.
TEST_F(PlugAndPlay, Windows98AsksForAKeyWhenARescanFindsNone) {
    std::optional<FakeWindows> windows_98;
    REPLACED(CM_Reenumerate_DevNode) rescan{[&](auto... args) {
        windows_98.emplace(kWindows98);
        return CM_Reenumerate_DevNode(args...);
    }};

    EXPECT_EQ(install(), (Outcome{QUORDS_STATUS_INSERT_KEY, QUORDS_ERROR_INSERT_KEY}));
    EXPECT_EQ(install_count(), 0U);
}

// The key and its package are named when they stay, and so is an INF that cannot be read but that
// the installation recorded.
TEST_F(PlugAndPlay, AnUninstallNamesTheKeysAndPackagesThatStayed) {
    const FakeDevice& key = tree.add({}, InfText{});
    const std::string unreadable = stage_package(InfText{.version = "4.21.0.0"}.text());
    set_string(kInstallerKey, "cvwusb.inf", kInfFolder + unreadable);
    REPLACED(SetupDiCallClassInstaller) vetoed{failing(FALSE, ERROR_ACCESS_DENIED)};
    REPLACED(SetupUninstallOEMInfA) refused{failing(FALSE, ERROR_ACCESS_DENIED)};
    REPLACED(SetupOpenInfFileA) unread{[&](const char* name, auto... rest) {
        return std::string(name).ends_with(unreadable)
                   ? failing(INVALID_HANDLE_VALUE, ERROR_NO_SYSTEM_RESOURCES)()
                   : SetupOpenInfFileA(name, rest...);
    }};

    EXPECT_EQ(uninstall(), (Outcome{QUORDS_STATUS_FILES_LEFT, QUORDS_ERROR_FILES_LEFT}));

    EXPECT_TRUE(key.known);
    for (const std::string& named :
         {"devices " + std::string(kKeyHardwareId), "driver package " + key.driver,
          "driver package " + unreadable}) {
        EXPECT_THAT(last_message(), HasSubstr(named + '\n'));
    }
    EXPECT_THAT(last_message(), testing::Not(HasSubstr(tree.devices[0].driver)));
}

// Another program may hold another vendor's INF open, so that nobody can read it: it is left
// alone, and the uninstall is as complete as without it.
TEST_F(PlugAndPlay, AnotherVendorsInfThatCannotBeReadChangesNoAnswer) {
    ASSERT_EQ(install(QUORDS_FLAG_NO_RESCAN), kSuccess);
    write_file(installed_file("settings.ini"), "");
    const std::string theirs = kInfFolder + stage_package(foreign_inf(kMouseId).text());
    const kvl::Handle held(
        CreateFileA(theirs.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);

    expect_clean_uninstall();

    EXPECT_FALSE(exists(kLicenceManagerFolder));
}

TEST_F(PlugAndPlay, AnUninstallLineWithoutAnIdRemovesNoDevice) {
    const FakeDevice& key = tree.add({}, InfText{});
    payload["udt.txt"] = "16368,cvwusb.inf,4,,,2\r\n";
    load_lines("");

    // The key still uses its package, which Windows therefore keeps.
    EXPECT_EQ(uninstall().status, QUORDS_STATUS_FILES_LEFT);

    EXPECT_TRUE(key.known);
    EXPECT_THAT(our_packages(), ElementsAre(key.driver));
    EXPECT_THAT(last_message(), HasSubstr("driver package " + key.driver));
}

TEST_F(PlugAndPlay, OnlyWindows10MayDeclineACatalogue) {
    load_lines("16368,0,,absent.cat,,,9,,,,,3,\r\n");
    {
        const FakeWindows windows_7(kWindows7);
        EXPECT_EQ(install(), failure(QUORDS_ERROR_CATALOG));
    }
    EXPECT_EQ(install(), kSuccess);
}

using RealKey = EndToEnd;

// The version word of a file as GetInfo reports it.
uint32_t reported_version(const std::string& file) {
    std::array<char, 4096> report{};
    uint32_t size = report.size();
    EXPECT_EQ(quords_GetInfo(report.data(), &size), QUORDS_STATUS_SUCCESS);
    const auto& info = *reinterpret_cast<const quords_info*>(report.data());
    for (const quords_component& component : std::span(&info.components[0], info.count)) {
        if (component.name == file) {
            return component.installed_version;
        }
    }
    return 0;
}

TEST_F(RealKey, IsInstalledCountedListedAndAsked) {
    plug_in_key();
    // Wine returns before the driver has started the device; Windows does not.
    REPLACED(UpdateDriverForPlugAndPlayDevicesA) update{[](auto... args) {
        const BOOL updated = UpdateDriverForPlugAndPlayDevicesA(args...);
        wait_for_key();
        return updated;
    }};
    Payload payload;
    payload["0pdc.txt"] += "16368,0,,,,,10,,,,,3,\r\n";
    load_dll(write_package(payload));

    ASSERT_EQ(install(QUORDS_FLAG_VERBOSE_LOG), kSuccess);

    EXPECT_THAT(setup_log(), HasSubstr("found 1 keys - loaded 1 drivers"));
    EXPECT_THAT(setup_log(), HasSubstr("num of loaded QZK 1 expected 1"));

    // Without its file, only the running driver can tell the version.
    ASSERT_TRUE(MoveFileA(installed_file("cvwusb.sys").c_str(), "C:\\cvwusb.sys"));
    EXPECT_EQ(reported_version("cvwusb.sys"), kKeyDriverVersion);

    // The stand-in shows its time-out in its answer to the information command.
    EXPECT_EQ(quords_SetUsbTimeout(0, 4321), QUORDS_STATUS_SUCCESS);
    std::array<DWORD, 66> information{1};
    ask_driver(wait_for_key(), 0x9C412638, information.data(), sizeof(information));
    EXPECT_EQ(information[2], 4321U);
}

}  // namespace
}  // namespace test
