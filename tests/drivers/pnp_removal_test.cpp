#include <regstr.h>

#include <cstring>

#include "drivers/pnp/device_removal.h"
#include "drivers/pnp/driver_search.h"
#include "drivers/pnp/oem_inf.h"
#include "tests/drivers/pnp_machine.h"
#include "tests/support/folder_swap.h"
#include "tests/support/unopenable_folders.h"

namespace quords {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

const UninstallLine kKeyLine{.hardware_id = kKeyHardwareId};

constexpr GUID kHidClass{
    0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};

FakeDevice& add_foreign_device(DeviceTree& tree) {
    return tree.add({.hardware_ids = {"USB\\VID_1234&PID_0001"}},
                    foreign_inf("USB\\VID_1234&PID_0001"));
}

TEST(PnpRemoval, RemovesKeysAndEachCopyOfTheirPackageAndNothingElse) {
    const struct {
        WindowsVersion windows;
        bool busy;
        std::size_t packages_left;
    } cases[] = {{kWindows10, false, 3},
                 {kWindowsXp, true, 3},
                 {kWindows2000, false, 5},
                 {kWindows98, true, 5}};
    for (const auto& [windows, busy, packages_left] : cases) {
        SCOPED_TRACE(testing::Message() << windows.major << '.' << windows.minor);
        PnpMachine machine(windows);
        const FakeDevice& phantom = machine.add({.present = false});
        const FakeDevice foreign = add_foreign_device(machine);
        const std::string rival = stage_package(InfText{.provider = "Rival"}.text());
        const std::string clone = stage_package(InfText{.manufacturer = "Clone"}.text());
        stage_package(InfText{.version = "4.20.0.0"}.text());
        const FakeDevice& key = machine.add({.busy = busy}, InfText{});

        bool devices_stay = true;
        EXPECT_EQ(UnInstallPnpDevice(kKeyLine, devices_stay), Status::Success);

        EXPECT_FALSE(phantom.known || key.known || devices_stay);
        EXPECT_TRUE(machine.devices[1] == foreign);
        EXPECT_THAT(staged_packages(), testing::IsSupersetOf({foreign.driver, rival, clone}));
        EXPECT_EQ(staged_packages().size(), packages_left);
        EXPECT_EQ(process_flags.reboot_needed, busy);
    }
}

TEST(PnpRemoval, AnEmptyOrUnknownIdRemovesNothing) {
    PnpMachine machine;
    add_foreign_device(machine);
    machine.add({}, InfText{});
    const auto before = machine.devices;

    EXPECT_EQ(UnInstallPnpDevice({.hardware_id = ""}), Status::Success);
    EXPECT_EQ(UnInstallPnpDevice({.hardware_id = "USB\\Quor"}), Status::Success);

    EXPECT_TRUE(machine.devices == before);
    EXPECT_EQ(staged_packages().size(), 2U);
}

// A device that stays is told, and so is one that could not be looked for.
TEST(PnpRemoval, OnlyAFailedWalkIsAFailure) {
    bool devices_stay = false;
    {
        PnpMachine machine;
        const FakeDevice& key = machine.add({.busy = true}, InfText{});
        REPLACED(SetupDiCallClassInstaller) vetoed{failing(FALSE, ERROR_ACCESS_DENIED)};
        EXPECT_EQ(UnInstallPnpDevice(kKeyLine, devices_stay), Status::Success);
        EXPECT_TRUE(key.known);
        EXPECT_TRUE(devices_stay);
        EXPECT_FALSE(process_flags.reboot_needed);
        EXPECT_THAT(staged_packages(), IsEmpty()) << "a package in use goes too";
    }
    {
        PnpMachine machine;
        const FakeDevice& key = machine.add({}, InfText{});
        REPLACED(SetupDiGetDeviceInstallParamsA) unreadable{
            failing(FALSE, ERROR_NO_SYSTEM_RESOURCES)};
        EXPECT_EQ(UnInstallPnpDevice(kKeyLine, devices_stay), Status::Success);
        EXPECT_FALSE(key.known || devices_stay);
        EXPECT_TRUE(process_flags.reboot_needed) << "a restart that may be needed";
    }
    // The first list is that of the search, and the second that of the removal.
    for (const int failing_list : {1, 2}) {
        PnpMachine machine;
        const FakeDevice& key = machine.add({}, InfText{});
        REPLACED(SetupDiGetClassDevsA) lists{[&, made = 0](auto... args) mutable {
            SetLastError(ERROR_ACCESS_DENIED);
            return ++made == failing_list ? INVALID_HANDLE_VALUE : SetupDiGetClassDevsA(args...);
        }};
        EXPECT_EQ(UnInstallPnpDevice(kKeyLine, devices_stay), Status::Failure);
        expect_error(Error::SetupApi,
                     "SetupDiGetClassDevs call failed unexpectedly.Windows error 5");
        EXPECT_TRUE(key.known && devices_stay);
        EXPECT_EQ(staged_packages().empty(), failing_list == 2);
    }
    PnpMachine machine;
    const FakeDevice& key = machine.add({}, InfText{});
    REPLACED(LocalAlloc) exhausted{failing(HLOCAL{}, ERROR_NOT_ENOUGH_MEMORY)};
    EXPECT_EQ(UnInstallPnpDevice(kKeyLine), Status::Failure);
    EXPECT_THAT(machine.log(), HasSubstr("allocating 54 bytes failed"));
    EXPECT_TRUE(key.known);
}

TEST(DriverSearch, PassesOverDevicesWithoutAUsableDriver) {
    PnpMachine machine;
    const InfText old{.version = "1.0.0.0"};
    machine.add({.config_flags = CONFIGFLAG_FAILEDINSTALL}, old);
    machine.add({.config_flags = CONFIGFLAG_REMOVED}, old);
    machine.add({.config_flags = {}}, old);
    set_dword(machine.driver_key(machine.add({}, old)), "InfSection", 1);
    set_string(machine.driver_key(machine.add({}, old)), "InfPath", std::string(260, 'x'));
    // The store gave the name of its package to one of another class.
    const FakeDevice& reclassed = machine.add({}, {.version = "2.0.0.0"});
    write_file(kInfFolder + reclassed.driver,
               InfText{.version = "2.0.0.0", .setup_class = kHidClass}.text());
    add_foreign_device(machine);
    const FakeDevice& key = machine.add({}, {.version = "4.26.3.1"});
    machine.add({}, old);

    OemInfList infs;
    EXPECT_EQ(FindDeviceOemInfs(infs, kKeyHardwareId, InfSearch::CurrentInf), Status::Success);

    EXPECT_THAT(infs.paths, ElementsAre(kInfFolder + key.driver));
    EXPECT_EQ(infs.driver_version, 0x0004'001A'0003'0001U);
    EXPECT_THAT(machine.log(), HasSubstr("RegQueryValueEx failed with error  234"));
}

// The devices that a broken list leaves out may be the ones whose driver is looked for.
TEST(DriverSearch, FailsOnADeviceListThatBreaksOff) {
    PnpMachine machine;
    machine.add({}, InfText{});
    machine.add({}, {.version = "4.20.0.0"});
    const BrokenDeviceLists broken(1);

    OemInfList infs;
    EXPECT_EQ(FindDeviceOemInfs(infs, kKeyHardwareId, InfSearch::CurrentInf), Status::Failure);

    expect_error(Error::SetupApi,
                 "SetupDiEnumDeviceInfo call failed unexpectedly.Windows error 1450");
}

TEST(DriverSearch, KeepsTenPathsOfAnyLength) {
    PnpMachine machine;
    machine.add({}, InfText{});
    for (int minor = 1; minor <= 11; ++minor) {
        stage_package(InfText{.version = "1." + std::to_string(minor) + ".0.0"}.text());
    }
    std::vector<std::string> paths;
    std::uint64_t last_version = 0;
    REPLACED(SetupDiGetDriverInfoDetailA) longest{[&](HDEVINFO, Device*, SP_DRVINFO_DATA_A* driver,
                                                      SP_DRVINFO_DETAIL_DATA_A* detail, DWORD,
                                                      DWORD*) {
        paths.emplace_back(MAX_PATH, static_cast<char>('a' + paths.size()));
        paths.back().copy(detail->InfFileName, MAX_PATH);
        std::strcpy(detail->DrvDescription, "behind the path");
        last_version = driver->DriverVersion;
        return TRUE;
    }};

    OemInfList infs;
    EXPECT_EQ(FindDeviceOemInfs(infs, kKeyHardwareId, InfSearch::AllCompatible), Status::Success);

    EXPECT_EQ(paths.size(), 10U);
    EXPECT_EQ(infs.paths, paths);
    EXPECT_EQ(infs.driver_version, last_version);
}

TEST(DriverSearch, OnlyAnOldDriverTellsThePackageVersion) {
    const struct {
        WindowsVersion windows;
        const char* driver;
        std::uint32_t version;
    } cases[] = {
        {kWindows10, "7.91.5.5", 0x7005B},
        {kWindows10, "7.92.0.0", 0x70067},
        {kWindows10, nullptr, 0x70067},
        {kWindows98, "7.91.0.0", 1},
    };
    for (const auto& [windows, driver, expected] : cases) {
        PnpMachine machine(windows);
        set_string(kRecordKey, "DrvPkgVersion", "7.103");
        if (driver != nullptr) {
            machine.add({}, {.version = driver});
            stage_package(InfText{.version = "6.0.0.0"}.text());
        }
        std::uint32_t version = 1;
        EXPECT_EQ(qzks_GetDriverPackageVersion(version), Status::Success);
        EXPECT_EQ(version, expected);
    }
}

TEST(OemInfSweep, TakesOnlyOurPackagesAndSparesThoseThatADeviceUses) {
    const struct {
        const char* catalog;
        InfKind kind_on_xp;
    } cases[] = {
        {"riviv.cat", InfKind::DeleteDirectly},
        {"cvwvantry.cat", InfKind::DeleteDirectly},
        {"cvwusb.cat", InfKind::UninstallPackage},
        {"cvwqzk.cat", InfKind::UninstallPackage},
        {"cvwquor.cat", InfKind::UninstallPackage},
        {"cvwpccard.cat", InfKind::UninstallPackage},
        {"CVWUSB.CAT", InfKind::Foreign},
        {"cvwusb.cat2", InfKind::Foreign},
        {"", InfKind::Foreign},
    };
    for (const WindowsVersion windows : {kWindowsXp, kWindows2000}) {
        PnpMachine machine(windows);
        const bool is_xp = windows.minor == 1;
        write_file(kInfFolder + std::string("cvwusb.inf"), InfText{}.text());
        std::vector<std::string> staying;
        for (const auto& [catalog, kind] : cases) {
            const std::string name = stage_package(InfText{.catalog = catalog}.text());
            const bool foreign = kind == InfKind::Foreign;
            EXPECT_EQ(GetInfCatalogKind(name), is_xp || foreign ? kind : InfKind::DeleteDirectly)
                << catalog;
            if (foreign) {
                staying.push_back(name);
            }
        }
        const FakeDevice& key = machine.add({}, {.version = "4.27.0.0"});
        std::vector<std::string> ours_staying;
        if (is_xp) {
            staying.push_back(key.driver);
            ours_staying.push_back(key.driver);
        }

        EXPECT_EQ(qzks_RemoveOemInfs(), ours_staying);

        EXPECT_EQ(staged_packages(), staying);
        EXPECT_FALSE(exists(kInfFolder + std::string("oem0.pnf")));
        EXPECT_TRUE(exists(kInfFolder + std::string("cvwusb.inf")));
        EXPECT_EQ(GetInfCatalogKind("oem0.inf"), InfKind::Foreign);
    }
}

// One that is deleted directly is named when it stays, and when it cannot be told gone; one that
// was taken away after the listing is not, though the record names it.
TEST(OemInfSweep, NamesAnInfOfOursThatMayStay) {
    enum class Trouble { ReadOnly, UnsearchableAfterTheDelete, GoneAfterTheListing };
    for (const Trouble trouble :
         {Trouble::ReadOnly, Trouble::UnsearchableAfterTheDelete, Trouble::GoneAfterTheListing}) {
        SCOPED_TRACE(static_cast<int>(trouble));
        PnpMachine machine;
        const std::string name = stage_package(InfText{.catalog = "cvwvantry.cat"}.text());
        const std::string path = kInfFolder + name;
        set_string(kRecordKey, "cvwvantry.inf", path);
        if (trouble == Trouble::ReadOnly) {
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        const REPLACED(FindFirstFileA) search{[&](const char* pattern, WIN32_FIND_DATAA* found) {
            return trouble == Trouble::UnsearchableAfterTheDelete && pattern == path
                       ? failing(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED)()
                       : FindFirstFileA(pattern, found);
        }};
        const REPLACED(SetupOpenInfFileA) open{[&](const char* inf, auto... rest) {
            if (trouble == Trouble::GoneAfterTheListing) {
                unstage_package(name);
            }
            return SetupOpenInfFileA(inf, rest...);
        }};

        const std::vector<std::string> staying = qzks_RemoveOemInfs();

        if (trouble == Trouble::GoneAfterTheListing) {
            EXPECT_THAT(staying, IsEmpty());
        } else {
            EXPECT_THAT(staying, ElementsAre(name));
        }
        EXPECT_EQ(exists(path), trouble == Trouble::ReadOnly);
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        unstage_package(name);
    }
}

// Another program may hold an INF open without sharing it. Only the installation's record tells
// then whether the INF is ours: one that it names is named as staying, and any other is left alone
// as another vendor's, as is one that cannot be read for any other reason.
TEST(OemInfSweep, AnInfThatCannotBeOpenedIsNamedOnlyWhenTheRecordHasIt) {
    PnpMachine machine;
    const std::string theirs = stage_package(foreign_inf("PCI\\VEN_1").text());
    const std::string ours = stage_package(InfText{.catalog = "cvwvantry.cat"}.text());
    const std::string unread = stage_package(foreign_inf("PCI\\VEN_2").text());
    set_string(kRecordKey, "cvwvantry.inf", "C:\\WINDOWS\\inf\\" + ours);
    std::vector<kvl::Handle> held;
    for (const std::string& name : {theirs, ours}) {
        held.emplace_back(CreateFileA((kInfFolder + name).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.back()) << name;
    }
    const REPLACED(SetupOpenInfFileA) open{[&](const char* inf, auto... rest) {
        return std::string_view(inf).ends_with(unread)
                   ? failing(INVALID_HANDLE_VALUE, ERROR_NO_SYSTEM_RESOURCES)()
                   : SetupOpenInfFileA(inf, rest...);
    }};

    EXPECT_THAT(qzks_RemoveOemInfs(), ElementsAre(ours));

    EXPECT_THAT(staged_packages(), ElementsAre(theirs, ours, unread));
    EXPECT_THAT(machine.log(),
                HasSubstr("cannot read C:\\windows\\inf\\" + theirs + " - error 32"));
}

// A record that cannot be read may name the INF all the same; one that is not there names none.
TEST(OemInfSweep, ARecordThatCannotBeReadMayNameAnInfThatCannotBeOpened) {
    enum class Record { Absent, Unopenable, Unlistable, ValueUnreadable };
    for (const Record record :
         {Record::Absent, Record::Unopenable, Record::Unlistable, Record::ValueUnreadable}) {
        SCOPED_TRACE(static_cast<int>(record));
        PnpMachine machine;
        const std::string ours = stage_package(InfText{.catalog = "cvwvantry.cat"}.text());
        const std::string path = kInfFolder + ours;
        if (record != Record::Absent) {
            set_string(kRecordKey, "cvwvantry.inf", path);
        }
        const REPLACED(RegOpenKeyExA) open{[&](HKEY parent, const char* key, auto... rest) {
            return record == Record::Unopenable && key == std::string_view(kRecordKey)
                       ? LSTATUS{ERROR_ACCESS_DENIED}
                       : RegOpenKeyExA(parent, key, rest...);
        }};
        const REPLACED(RegEnumValueA) list{[&](auto... arguments) {
            return record == Record::Unlistable ? LSTATUS{ERROR_ACCESS_DENIED}
                                                : RegEnumValueA(arguments...);
        }};
        const REPLACED(RegQueryValueExA) read{[&](HKEY key, const char* name, auto... rest) {
            return record == Record::ValueUnreadable && name == std::string_view("cvwvantry.inf")
                       ? LSTATUS{ERROR_ACCESS_DENIED}
                       : RegQueryValueExA(key, name, rest...);
        }};
        {
            const kvl::Handle held(
                CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held);

            const std::vector<std::string> staying = qzks_RemoveOemInfs();

            if (record == Record::Absent) {
                EXPECT_THAT(staying, IsEmpty());
            } else {
                EXPECT_THAT(staying, ElementsAre(ours));
            }
        }
        EXPECT_TRUE(exists(path));
        unstage_package(ours);
    }
}

// Wine has only the forms with a suffix.
using QueueScan = Replacement<"SetupScanFileQueue", decltype(SetupScanFileQueueW)>;

// The INF folder is held while its INFs are swept, so that the INFs deleted are the ones listed.
TEST(OemInfSweep, TheInfFolderCannotBeSwappedForALink) {
    const std::string own_kind = InfText{.catalog = "cvwvantry.cat"}.text();
    int round = 0;
    for (const FolderSwap::At at : {FolderSwap::At::Listing, FolderSwap::At::Delete}) {
        SCOPED_TRACE(at == FolderSwap::At::Listing ? "at the listing" : "at the first delete");
        PnpMachine machine;
        const std::string ours = kInfFolder + std::string("oem89.inf");
        // A link that stays would mislead the next round.
        const std::string theirs = "C:\\theirs" + std::to_string(++round);
        write_file(ours, own_kind);
        write_file(theirs + "\\oem89.inf", own_kind);
        write_file(theirs + "\\oem90.inf", own_kind);
        {
            FolderSwap swap("C:\\windows\\inf", "C:\\windows\\inf", theirs, at);
            EXPECT_THAT(qzks_RemoveOemInfs(), IsEmpty());
            ASSERT_TRUE(swap.tried);
            EXPECT_FALSE(swap.moved_aside);
        }
        EXPECT_THAT(names_in(theirs), ElementsAre("oem89.inf", "oem90.inf"));
        EXPECT_FALSE(exists(ours));
    }
}

// Neither an INF folder that is a link, which leads to what is not ours, nor one that cannot be
// held, which could be swapped for a link meanwhile, is swept; and the sweep says so.
TEST(OemInfSweep, AnInfFolderThatCannotBeHeldIsNotSwept) {
    const QueueScan scan{SetupScanFileQueueW};
    PnpMachine machine;
    const std::string own_kind = InfText{.catalog = "cvwvantry.cat"}.text();
    const std::string ours = kInfFolder + std::string("oem89.inf");
    write_file(ours, own_kind);
    {
        const UnopenableFolders refused{L"C:\\windows\\inf"};
        EXPECT_FALSE(qzks_RemoveOwnDriverPackages());
        EXPECT_THAT(qzks_RemoveOemInfs(), ElementsAre("oem*.inf"));
        EXPECT_TRUE(exists(ours));
    }
    {
        // Held, but not listed: that no INF matched is all that makes a search without any entry
        // complete.
        const REPLACED(FindFirstFileA) unlisted{[](const char* pattern, WIN32_FIND_DATAA* found) {
            return std::string_view(pattern).ends_with("oem*.inf")
                       ? failing(INVALID_HANDLE_VALUE, ERROR_NO_SYSTEM_RESOURCES)()
                       : FindFirstFileA(pattern, found);
        }};
        EXPECT_FALSE(qzks_RemoveOwnDriverPackages());
        EXPECT_THAT(qzks_RemoveOemInfs(), ElementsAre("oem*.inf"));
        EXPECT_TRUE(exists(ours));
    }

    const std::string theirs = "C:\\theirs";
    write_file(theirs + "\\oem90.inf", own_kind);
    ASSERT_TRUE(MoveFileA("C:\\windows\\inf", "C:\\windows\\inf.aside"));
    make_folder_link("C:\\windows\\inf", theirs);
    EXPECT_FALSE(qzks_RemoveOwnDriverPackages());
    EXPECT_THAT(qzks_RemoveOemInfs(), ElementsAre("oem*.inf"));
    EXPECT_THAT(names_in(theirs), ElementsAre("oem90.inf"));
}

TEST(OemInfSweep, CanDeleteTheFilesThatOurPackagesInstalled) {
    const QueueScan scan{SetupScanFileQueueW};
    const auto sections = [](const std::string& driver) {
        return "[cvwusb.NT]\r\nCopyFiles = Drivers\r\n[cvwusb.nt.CoInstallers]\r\nCopyFiles = Helpers\r\n"
               "[Drivers]\r\nmissing.sys\r\nlocked.sys\r\n" +
               driver +
               "\r\n[Helpers]\r\nhelper.dll\r\n"
               "[DestinationDirs]\r\nDefaultDestDir = 10,installed\r\n";
    };
    PnpMachine machine;
    const std::string folder = "C:\\windows\\installed\\";
    for (const char* name : {"locked.sys", "ours.sys", "helper.dll", "theirs.sys"}) {
        write_file(folder + name, "");
    }
    const kvl::Handle lock = lock_file(folder + "locked.sys");
    const std::string foreign =
        stage_package(foreign_inf("PCI\\VEN_1").text() + sections("theirs.sys"));
    const std::string ours = stage_package(InfText{}.text() + sections("ours.sys"));
    machine.add({.driver = ours});

    EXPECT_FALSE(DeleteInfSectionFiles("absent.inf"));
    {
        REPLACED(SetupInstallFilesFromInfSectionA) refused{failing(FALSE, ERROR_SECTION_NOT_FOUND)};
        EXPECT_FALSE(DeleteInfSectionFiles(ours));
    }
    {
        const QueueScan refused{failing(FALSE, ERROR_CANCELLED)};
        EXPECT_FALSE(DeleteInfSectionFiles(ours));
    }
    EXPECT_EQ(names_in(folder).size(), 4U);

    EXPECT_TRUE(qzks_RemoveOwnDriverPackages());

    EXPECT_THAT(names_in(folder), ElementsAre("locked.sys", "theirs.sys"));
    EXPECT_THAT(staged_packages(), ElementsAre(foreign));
    EXPECT_THAT(machine.log(), HasSubstr("locked.sys failed - error 32"));
    EXPECT_THAT(machine.log(), testing::Not(HasSubstr("missing.sys failed")));
    EXPECT_THAT(machine.log(), testing::Not(HasSubstr("removing " + ours + " failed")));
}

}  // namespace
}  // namespace quords
