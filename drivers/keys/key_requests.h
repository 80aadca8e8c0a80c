#pragma once

// Requests to the USB key drivers. Slot numbers are positions in the device table, counted from 1.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "drivers/keys/device_interfaces.h"
#include "runtime/unique_handle.h"

namespace quords {

enum class KeyResult : std::uint32_t {
    Success = 0,
    NoDevice = 1,
    CallFailed = 2,
    NoMemory = 3,
};

enum class KeyCommand : std::uint16_t {
    Zero = 0,
    Information = 1,
    Exchange = 2,
};

// Hands the time-out to the running driver. Failures are logged, and set no error.
KeyResult Cvw_SetUsbTimeout(std::uint32_t milliseconds);

// Refreshes the device table for the class, and opens the key at this position, counted from 0, for
// the caller alone. Empty when the slot is free or the key does not open.
kvl::Handle open_key_in_slot(InterfaceClass interface_class, std::size_t index);

// The same for a slot number of the KeyCommands class. Number 0 names no key.
kvl::Handle Cvw_OpenKeyDevice(std::uint8_t slot_number);
void Cvw_CloseKeyDevice(kvl::Handle& key);

KeyResult Cvw_GetKeyStatus(HANDLE key, std::uint16_t& status);

// The lengths of an Exchange count only what it carries for the key: 8 more bytes are read from
// `data`, and 1 more is written to `reply`.
KeyResult Cvw_KeyCommand(HANDLE key, KeyCommand command, const void* data,
                         std::uint16_t data_length, void* reply, std::uint16_t reply_length);

// The argument's low byte is the slot number.
KeyResult Cvw_SendKeyCommandZero(std::uint16_t argument);

#pragma pack(push, 1)
struct KeyExchangeHeader {
    std::uint8_t for_driver[2];
    std::uint8_t slot_number;
    std::uint16_t reply_length;
    std::uint16_t data_length;
    std::uint8_t last_for_driver;
};
#pragma pack(pop)
static_assert(sizeof(KeyExchangeHeader) == 8 && offsetof(KeyExchangeHeader, data_length) == 5);

// The request is a KeyExchangeHeader followed by its data. A request or reply that is shorter than
// the header says is CallFailed, and so is lack of memory.
KeyResult Cvw_KeyExchange(std::span<const std::byte> request, std::span<std::byte> reply);

}  // namespace quords
