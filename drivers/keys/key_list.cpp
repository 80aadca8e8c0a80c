#include "drivers/keys/key_list.h"

#include <algorithm>
#include <limits>

#include "drivers/keys/device_table.h"
#include "drivers/keys/key_requests.h"

namespace quords {
namespace {

// A record cannot name the slots behind this one.
constexpr std::size_t kLastListedSlot = std::numeric_limits<decltype(UsbKeyRecord::slot)>::max();

UniqueKeyList allocate_list(std::uint32_t count) {
    const std::size_t size = sizeof(UsbKeyList) + std::max(count, 1U) * sizeof(UsbKeyRecord);
    UniqueKeyList list(static_cast<UsbKeyList*>(LocalAlloc(LPTR, size)));
    if (list) {
        list.get()->count = count;
    }
    return list;
}

bool read_key(InterfaceClass interface_class, std::size_t slot, UsbKeyRecord& record) {
    const kvl::Handle key = open_key_in_slot(interface_class, slot);
    if (!key || Cvw_KeyCommand(key.get(), KeyCommand::Information, nullptr, 0, &record,
                               sizeof(record)) != KeyResult::Success) {
        return false;
    }
    if (std::uint16_t status = 0; Cvw_GetKeyStatus(key.get(), status) == KeyResult::Success) {
        record.status = status;
    }
    record.slot = static_cast<std::uint8_t>(slot);
    return true;
}

bool read_keys(InterfaceClass interface_class, std::span<UsbKeyRecord> records) {
    std::size_t filled = 0;
    for (std::size_t slot = 0; slot <= kLastListedSlot && filled < records.size(); ++slot) {
        if (!device_table.slots[slot].is_free() &&
            !read_key(interface_class, slot, records[filled++])) {
            return false;
        }
    }
    return filled == records.size();
}

}  // namespace

void Cvw_FreeUsbKeyList(UsbKeyList* list) {
    LocalFree(list);
}

UniqueKeyList Cvw_GetKeyList(InterfaceClass interface_class) {
    if (Cvw_RefreshDeviceTable(device_table, interface_class) != EnumResult::Success) {
        return {};
    }
    UniqueKeyList list = allocate_list(device_table.count);
    if (!list || !read_keys(interface_class, list.get()->records())) {
        return {};
    }
    return list;
}

UniqueKeyList Cvw_GetUsbKeyList() {
    return Cvw_GetKeyList(InterfaceClass::KeyCommands);
}

}  // namespace quords
