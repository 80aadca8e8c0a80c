#include <hidsdi.h>

#include "drivers/keys/device_table.h"
#include "drivers/keys/key_families.h"
#include "tests/drivers/fake_drivers.h"
#include "tests/drivers/pnp_machine.h"

namespace quords {
namespace {

using namespace test;
using enum InterfaceClass;
using testing::ElementsAre;

FakeDevice& add_interface(DeviceTree& tree, InterfaceClass kind, const std::string& path) {
    const GUID guid = kind == Hid ? *Cvw_GetDeviceClassGuid(Hid)
                                  : kKeyInterfaces.at(static_cast<std::size_t>(kind));
    return tree.add({.driver = "oem0.inf", .interfaces = {guid}, .path = path});
}

// Up to the last occupied slot, with "" for a free one.
std::vector<std::string> table_paths() {
    std::vector<std::string> paths;
    for (std::uint32_t slot = 0, seen = 0; seen < device_table.count; ++slot) {
        paths.emplace_back(device_table.slots.at(slot).path.data());
        seen += !paths.back().empty();
    }
    return paths;
}

TEST(KeyInterfaces, AreCountedAndNamedByTheirClass) {
    PnpMachine machine;
    std::uint32_t count = 99;
    EXPECT_EQ(Cvw_GetNumOfUSBDongles(InterfaceClass{7}, count), EnumResult::InvalidArgument);
    {
        const Missing library("HID.DLL");
        EXPECT_EQ(Cvw_GetNumOfUSBDongles(Hid, count), EnumResult::InvalidArgument);
    }
    EXPECT_EQ(count, 99U);
    EXPECT_EQ(Cvw_GetNumOfUSBDongles(UsbKey, count), EnumResult::NotPresent);
    EXPECT_EQ(count, 0U);

    for (std::uint32_t index = 0; index < kKeyInterfaces.size(); ++index) {
        add_interface(machine, InterfaceClass{index}, "first");
        add_interface(machine, InterfaceClass{index}, "unplugged").present = false;
        add_interface(machine, InterfaceClass{index}, "second");
        EXPECT_EQ(Cvw_GetNumOfUSBDongles(InterfaceClass{index}, count), EnumResult::Success);
        EXPECT_EQ(count, 2U) << index;
    }

    char path[] = "untouched";
    std::uint32_t size = 6;
    EXPECT_EQ(Cvw_GetDevicePath(QzkKey, 1, path, size), EnumResult::BufferTooSmall);
    EXPECT_EQ(size, 7U);
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(Cvw_GetDevicePath(QzkKey, 1, path, size), EnumResult::Success);
    EXPECT_STREQ(path, "second");
    EXPECT_EQ(Cvw_GetDevicePath(QzkKey, 2, path, size), EnumResult::NotPresent);
}

TEST(KeyInterfaces, AFailingStepIsTriedThreeTimes) {
    PnpMachine machine;
    add_interface(machine, UsbKey, "first");
    add_interface(machine, UsbKey, "second");
    int failures_left = 0;
    REPLACED(SetupDiEnumDeviceInterfaces) flaky{
        [&](HDEVINFO list, Device* device, const GUID* guid, DWORD index, auto* data) {
            SetLastError(ERROR_GEN_FAILURE);
            return (index != 1 || failures_left-- <= 0) &&
                   SetupDiEnumDeviceInterfaces(list, device, guid, index, data);
        }};
    std::uint32_t count = 0;

    failures_left = 2;
    EXPECT_EQ(Cvw_GetNumOfUSBDongles(UsbKey, count), EnumResult::Success);
    EXPECT_EQ(count, 2U);

    failures_left = 3;
    EXPECT_EQ(Cvw_GetNumOfUSBDongles(UsbKey, count), EnumResult::CallFailed);
    EXPECT_EQ(count, 0U);

    failures_left = 1;
    char path[8];
    std::uint32_t size = sizeof(path);
    EXPECT_EQ(Cvw_GetDevicePath(UsbKey, 1, path, size), EnumResult::CallFailed);
}

TEST(DeviceTable, KeysKeepTheirSlotsAndOtherClassesAreLeftAlone) {
    PnpMachine machine;
    const std::string longest(260, 'x');
    FakeDevice& first = add_interface(machine, KeyCommands, "first");
    add_interface(machine, KeyCommands, longest + 'x');
    add_interface(machine, KeyCommands, longest);
    add_interface(machine, QzkKey, "first");
    const auto refresh = [] { return Cvw_RefreshDeviceTable(device_table, KeyCommands); };

    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Cvw_RefreshDeviceTables(device_table, 0b1110001), EnumResult::Success);
        EXPECT_THAT(table_paths(), ElementsAre("first", longest, "first"));
    }
    first.present = false;
    EXPECT_EQ(refresh(), EnumResult::Success);
    EXPECT_THAT(table_paths(), ElementsAre("", longest, "first"));

    add_interface(machine, KeyCommands, "FIRST");
    add_interface(machine, KeyCommands, "last");
    EXPECT_EQ(refresh(), EnumResult::Success);
    EXPECT_THAT(table_paths(), ElementsAre("FIRST", longest, "first", "last"));

    machine.devices.clear();
    EXPECT_EQ(Cvw_RefreshDeviceTableEx(device_table, KeyCommands), EnumResult::NotPresent);
    EXPECT_EQ(device_table.count, 4U);
    EXPECT_EQ(refresh(), EnumResult::NotPresent);
    EXPECT_THAT(table_paths(), ElementsAre("", "", "first"));

    for (int number = 0; number < 1030; ++number) {
        add_interface(machine, KeyCommands, std::to_string(number));
    }
    EXPECT_EQ(refresh(), EnumResult::Success);
    EXPECT_EQ(device_table.count, 1024U);
    EXPECT_EQ(table_paths().back(), "1022");
}

TEST(DeviceTable, AFailedRefreshChangesNothingAndReleasesSetupApi) {
    PnpMachine machine;
    int references = 0;
    REPLACED(LoadLibraryExA) load{[&](auto... args) {
        const HMODULE module = LoadLibraryExA(args...);
        references += module != nullptr;
        return module;
    }};
    REPLACED(FreeLibrary) release{
        [&](HMODULE module) { return --references, FreeLibrary(module); }};
    FakeDevice& key = add_interface(machine, KeyCommands, "old");
    ASSERT_EQ(Cvw_RefreshDeviceTableEx(device_table, KeyCommands), EnumResult::Success);
    ASSERT_EQ(Cvw_RefreshDeviceTableEx(device_table, KeyCommands), EnumResult::Success);
    EXPECT_EQ(references, 1);
    key.path = "new";

    const auto expect_refusal = [&](EnumResult result) {
        EXPECT_EQ(Cvw_RefreshDeviceTable(device_table, KeyCommands), result);
        EXPECT_EQ(Cvw_RefreshDeviceTables(device_table, 0b10000), result);
        EXPECT_EQ(Cvw_RefreshDeviceTableEx(device_table, KeyCommands), result);
        EXPECT_THAT(table_paths(), ElementsAre("old"));
        EXPECT_EQ(references, 0);
    };
    {
        REPLACED(LocalAlloc) exhausted{failing(HLOCAL{}, ERROR_NOT_ENOUGH_MEMORY)};
        expect_refusal(EnumResult::NoMemory);
    }
    {
        const Missing library("SETUPAPI.DLL");
        expect_refusal(EnumResult::NoLibrary);
    }
    {
        const Missing function("SetupDiDestroyDeviceInfoList");
        expect_refusal(EnumResult::MissingFunction);
    }
    {
        REPLACED(SetupDiGetClassDevsA) denied{failing(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED)};
        expect_refusal(EnumResult::CallFailed);
    }
    REPLACED(SetupDiGetDeviceInterfaceDetailA) denied{failing(FALSE, ERROR_ACCESS_DENIED)};
    expect_refusal(EnumResult::CallFailed);
}

TEST(DeviceTable, OfTheHidDevicesOnlyOurKeysAreTaken) {
    PnpMachine machine;
    FakeDrivers drivers;
    std::map<std::string, std::pair<USHORT, USHORT>> ids{
        {"key", {0x0529, 3}}, {"other product", {0x0529, 4}}, {"other vendor", {0x1234, 3}}};
    REPLACED(HidD_GetAttributes) attributes{[&](HANDLE device, HIDD_ATTRIBUTES* found) {
        const std::string path = drivers.path_of(device);
        std::tie(found->VendorID, found->ProductID) = ids[path];
        return path != "mute";
    }};
    add_interface(machine, Hid, "keyboard that does not open");
    for (const auto& [path, id] : ids) {
        add_interface(machine, Hid, path);
        drivers.devices[path] = {};
    }
    EXPECT_EQ(Cvw_RefreshDeviceTableEx(device_table, Hid), EnumResult::Success);
    EXPECT_THAT(table_paths(), ElementsAre("key"));

    machine.devices.clear();
    add_interface(machine, Hid, "mute");
    drivers.devices["mute"] = {};
    EXPECT_EQ(Cvw_RefreshDeviceTableEx(device_table, Hid), EnumResult::HidAttributesUnreadable);
    EXPECT_THAT(table_paths(), ElementsAre("key"));
}

TEST(KeyFamilies, OnlyPresentOnesStayInTheMask) {
    PnpMachine machine;
    machine.add({.hardware_ids = {}});
    machine.add({.hardware_ids = {"USB\\Vid_0529&Pid_0001&Rev_0100"}});
    machine.add({.hardware_ids = {"USB\\QUOR"}});
    machine.add({.hardware_ids = {"USB\\Brenmoth"}, .present = false});
    machine.add({.hardware_ids = {"Corvane\\Vid0529&Pid0001&QuorZK"}});
    bool found = true;
    EXPECT_EQ(Cvw_IsHardwareIdPresent(DeviceBit{3}, found), EnumResult::InvalidArgument);
    EXPECT_EQ(Cvw_IsHardwareIdPresent(DeviceBit::Reserved16, found), EnumResult::Success);
    EXPECT_FALSE(found);

    const std::pair<const char*, std::uint32_t> versions[] = {
        {nullptr, 0}, {"7.103", 0x70067}, {"7", 0}, {"7.103.1", 0}};
    for (const auto& [text, expected] : versions) {
        if (text != nullptr) {
            set_string(kRecordKey, "A value that does not fit", std::string(259, 'x'));
            set_string(kRecordKey, "DrvPkgVersion", text);
        }
        std::uint32_t mask = 0x7F;
        std::uint32_t version = 1;
        EXPECT_EQ(Cvw_GetPresentKeyFamilies(mask, version), EnumResult::Success);
        EXPECT_EQ(mask, 0x40U | 32 | 1);
        EXPECT_EQ(version, expected);
    }

    // The key may be among the devices that a list which breaks off does not reach.
    const REPLACED(SetupDiEnumDeviceInfo) broken{[](HDEVINFO set, DWORD index, auto* device) {
        return index == 0 ? SetupDiEnumDeviceInfo(set, index, device)
                          : failing(FALSE, ERROR_NO_SYSTEM_RESOURCES)();
    }};
    EXPECT_EQ(Cvw_IsHardwareIdPresent(DeviceBit::UsbKey, found), EnumResult::CallFailed);
}

}  // namespace
}  // namespace quords
