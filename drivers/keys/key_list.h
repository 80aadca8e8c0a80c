#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drivers/keys/device_interfaces.h"
#include "runtime/unique_handle.h"

namespace quords {

#pragma pack(push, 1)
// What a key reports about itself.
struct UsbKeyRecord {
    // Whether its driver has finished loading it.
    [[nodiscard]] bool is_initialized() const { return (state[0] & 0x80) != 0; }

    std::uint8_t slot;  // Its position in the device table, counted from 0.
    std::uint8_t state[2];
    std::uint16_t status;
    std::uint8_t information[256];
};

struct UsbKeyList {
    [[nodiscard]] std::span<UsbKeyRecord> records() {
        return {reinterpret_cast<UsbKeyRecord*>(this + 1), count};
    }

    std::uint32_t count;  // The records follow it.
};
#pragma pack(pop)
static_assert(sizeof(UsbKeyRecord) == 261 && offsetof(UsbKeyRecord, status) == 3);
static_assert(sizeof(UsbKeyList) == 4);

// Null is allowed.
void Cvw_FreeUsbKeyList(UsbKeyList* list);
using UniqueKeyList = kvl::UniqueHandle<UsbKeyList*, Cvw_FreeUsbKeyList>;

// The keys that are plugged in. Empty when there is none, or when any of them does not answer.
UniqueKeyList Cvw_GetKeyList(InterfaceClass interface_class);
UniqueKeyList Cvw_GetUsbKeyList();

}  // namespace quords
