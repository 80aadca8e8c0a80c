#pragma once

// The table of device paths. A device keeps its slot for as long as it stays present, so a slot
// number names a key. A refresh that fails leaves the table as it was, except as said below.

#include <windows.h>

#include <array>
#include <cstdint>

#include "drivers/keys/device_interfaces.h"

namespace quords {

struct DeviceSlot {
    static constexpr std::size_t kMaxPathLength = MAX_PATH;

    [[nodiscard]] bool is_free() const { return path[0] == '\0'; }

    std::uint8_t interface_class;
    std::array<char, kMaxPathLength + 1> path;
};
static_assert(sizeof(DeviceSlot) == 262);

struct DeviceTable {
    std::uint32_t count;  // Of the occupied slots.
    std::array<DeviceSlot, 1024> slots;
};

// Not inline: the linker would store all of its zeros in the DLL's file.
extern DeviceTable device_table;

// Brings the entries of one class up to date. NotPresent has removed them all.
EnumResult Cvw_RefreshDeviceTable(DeviceTable& table, InterfaceClass interface_class);

// The same, but of the HID devices only our keys are taken, and NotPresent changes nothing. Unless
// it fails otherwise, SetupAPI stays loaded until Cvw_ReleaseSetupApi.
EnumResult Cvw_RefreshDeviceTableEx(DeviceTable& table, InterfaceClass interface_class);
void Cvw_ReleaseSetupApi();

// Refreshes class i for each set bit i of the mask, Hid excepted. An absent class is no failure.
EnumResult Cvw_RefreshDeviceTables(DeviceTable& table, std::uint32_t class_mask);

// The context of Cvw_AddDeviceCallback.
struct DeviceCollector {
    DeviceTable& found;
    InterfaceClass interface_class;
};

// Appends the interface to the collector's table, unless its path is too long or the table is full.
bool Cvw_AddDeviceCallback(const InterfaceDetail& detail, void* collector);

// Frees the slots of the class whose device is not in `found`, and gives each new device the first
// free slot. `found` is used up.
void Cvw_MergeDeviceTable(DeviceTable& table, DeviceTable& found, InterfaceClass interface_class);

void Cvw_RemoveClassEntries(DeviceTable& table, InterfaceClass interface_class);

}  // namespace quords
