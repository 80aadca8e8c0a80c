#include "drivers/keys/device_table.h"

#include <hidsdi.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "cvwcommon/text.h"
#include "drivers/device_io.h"
#include "runtime/entry_point.h"

namespace quords {
namespace {

constexpr USHORT kKeyVendorId = 0x0529;
constexpr USHORT kHidKeyProductId = 3;

// No owner with a destructor, which would free a library while this one is being unloaded.
HMODULE kept_setup_library = nullptr;

bool is_of_class(const DeviceSlot& slot, InterfaceClass interface_class) {
    return !slot.is_free() && InterfaceClass{slot.interface_class} == interface_class;
}

void free_slot(DeviceTable& table, DeviceSlot& slot) {
    slot.path[0] = '\0';
    --table.count;
}

// Whether the slot's device is among the found ones; if so, it is taken from them.
bool take_known(std::span<DeviceSlot> found, const DeviceSlot& slot) {
    const auto known = std::ranges::find_if(found, [&](const DeviceSlot& entry) {
        return entry.interface_class == slot.interface_class &&
               std::strcmp(entry.path.data(), slot.path.data()) == 0;
    });
    if (known == found.end()) {
        return false;
    }
    known->path[0] = '\0';
    return true;
}

void add_to_free_slots(DeviceTable& table, std::span<const DeviceSlot> found,
                       InterfaceClass interface_class) {
    auto* slot = table.slots.begin();
    for (const DeviceSlot& entry : found) {
        if (entry.is_free()) {
            continue;
        }
        slot = std::ranges::find_if(slot, table.slots.end(), &DeviceSlot::is_free);
        if (slot == table.slots.end()) {
            return;
        }
        *slot = {static_cast<std::uint8_t>(interface_class), entry.path};
        ++table.count;
    }
}

// Fills the collector's table with the present interfaces of a class.
using Collect = EnumResult (*)(const GUID& class_guid, DeviceCollector& collector);

EnumResult collect_all(const GUID& class_guid, DeviceCollector& collector) {
    return Cvw_EnumDeviceInterfaces(class_guid, DIGCF_PRESENT, Cvw_AddDeviceCallback, &collector);
}

struct HidKeyCollector {
    DeviceCollector& keys;
    KVL_ENTRY_POINT(HidD_GetAttributes);
    bool attributes_unreadable = false;
};

bool add_hid_key(const InterfaceDetail& detail, void* context) {
    auto& collector = *static_cast<HidKeyCollector*>(context);
    const kvl::Handle device(CreateFileA(detail.DevicePath, GENERIC_READ, kShareDevice, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    if (!device) {
        return false;  // Windows keeps keyboards and mice to itself.
    }
    HIDD_ATTRIBUTES attributes{.Size = sizeof(attributes)};
    if (!collector.HidD_GetAttributes(device.get(), &attributes)) {
        collector.attributes_unreadable = true;
        return true;
    }
    const bool is_key =
        attributes.VendorID == kKeyVendorId && attributes.ProductID == kHidKeyProductId;
    return is_key && Cvw_AddDeviceCallback(detail, &collector.keys);
}

EnumResult collect_hid_keys(const GUID& class_guid, DeviceCollector& keys) {
    const kvl::Module hid = load_hid_library();
    if (!hid) {
        return EnumResult::NoLibrary;
    }
    HidKeyCollector collector{keys};
    if (!collector.HidD_GetAttributes.bind(hid.get())) {
        return EnumResult::MissingFunction;
    }
    const EnumResult result =
        Cvw_EnumDeviceInterfaces(class_guid, DIGCF_PRESENT, add_hid_key, &collector);
    return collector.attributes_unreadable ? EnumResult::HidAttributesUnreadable : result;
}

// Changes the table only on Success.
EnumResult collect_and_merge(DeviceTable& table, InterfaceClass interface_class, Collect collect) {
    const GUID* guid = Cvw_GetDeviceClassGuid(interface_class);
    if (guid == nullptr) {
        return EnumResult::InvalidArgument;
    }
    const kvl::LocalBlock<DeviceTable> found(
        static_cast<DeviceTable*>(LocalAlloc(LPTR, sizeof(DeviceTable))));
    if (!found) {
        return EnumResult::NoMemory;
    }
    DeviceCollector collector{*found.get(), interface_class};
    const EnumResult result = collect(*guid, collector);
    if (result == EnumResult::Success) {
        Cvw_MergeDeviceTable(table, collector.found, interface_class);
    }
    return result;
}

bool is_failure(EnumResult result) {
    return result != EnumResult::Success && result != EnumResult::NotPresent;
}

}  // namespace

DeviceTable device_table;

bool Cvw_AddDeviceCallback(const InterfaceDetail& detail, void* collector) {
    auto& [found, interface_class] = *static_cast<DeviceCollector*>(collector);
    if (found.count < found.slots.size() &&
        std::strlen(detail.DevicePath) <= DeviceSlot::kMaxPathLength) {
        DeviceSlot& slot = found.slots[found.count++];
        slot.interface_class = static_cast<std::uint8_t>(interface_class);
        qzks_StrCopyBounded(slot.path, detail.DevicePath);
    }
    return false;
}

void Cvw_MergeDeviceTable(DeviceTable& table, DeviceTable& found, InterfaceClass interface_class) {
    const std::span entries = std::span(found.slots).first(found.count);
    for (DeviceSlot& slot : table.slots) {
        if (!slot.is_free() && !take_known(entries, slot) && is_of_class(slot, interface_class)) {
            free_slot(table, slot);
        }
    }
    add_to_free_slots(table, entries, interface_class);
}

void Cvw_RemoveClassEntries(DeviceTable& table, InterfaceClass interface_class) {
    for (DeviceSlot& slot : table.slots) {
        if (is_of_class(slot, interface_class)) {
            free_slot(table, slot);
        }
    }
}

EnumResult Cvw_RefreshDeviceTable(DeviceTable& table, InterfaceClass interface_class) {
    const EnumResult result = collect_and_merge(table, interface_class, collect_all);
    if (result == EnumResult::NotPresent) {
        Cvw_RemoveClassEntries(table, interface_class);
    }
    return result;
}

EnumResult Cvw_RefreshDeviceTableEx(DeviceTable& table, InterfaceClass interface_class) {
    if (kept_setup_library == nullptr) {
        kept_setup_library = load_setup_library().release();
    }
    const Collect collect = interface_class == InterfaceClass::Hid ? collect_hid_keys : collect_all;
    const EnumResult result = collect_and_merge(table, interface_class, collect);
    if (is_failure(result)) {
        Cvw_ReleaseSetupApi();
    }
    return result;
}

void Cvw_ReleaseSetupApi() {
    kvl::Module(std::exchange(kept_setup_library, nullptr)).reset();
}

EnumResult Cvw_RefreshDeviceTables(DeviceTable& table, std::uint32_t class_mask) {
    for (std::uint32_t index = 0; InterfaceClass{index} != InterfaceClass::Hid; ++index) {
        if ((class_mask >> index & 1) == 0) {
            continue;
        }
        const EnumResult result = Cvw_RefreshDeviceTable(table, InterfaceClass{index});
        if (is_failure(result)) {
            return result;
        }
    }
    return EnumResult::Success;
}

}  // namespace quords
