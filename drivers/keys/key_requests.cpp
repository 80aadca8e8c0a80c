#include "drivers/keys/key_requests.h"

#include <algorithm>
#include <cstring>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/paths.h"
#include "drivers/device_io.h"
#include "drivers/keys/device_table.h"

namespace quords {
namespace {

constexpr DWORD kStatusRequest = 0x9C41260C;
constexpr DWORD kCommandRequest = 0x9C412638;
constexpr DWORD kSetUsbTimeoutRequest = 0x9C41265C;

// A command's buffer has this much room beyond its data or its reply, whichever is longer.
constexpr std::size_t kCommandOverhead = 3;
constexpr std::size_t kExchangeReplyOverhead = 1;

struct StatusRecord {
    std::uint8_t head[6];
    std::uint16_t status;
    std::uint8_t tail[4];
};
static_assert(sizeof(StatusRecord) == 12 && offsetof(StatusRecord, status) == 6);

// The driver writes its reply over the command.
KeyResult send_command(HANDLE key, KeyCommand command, std::span<const std::byte> data,
                       std::span<std::byte> reply) {
    const std::size_t size = std::max(data.size(), reply.size()) + kCommandOverhead;
    const kvl::LocalBlock<std::byte> block(static_cast<std::byte*>(LocalAlloc(LPTR, size)));
    if (!block) {
        return KeyResult::NoMemory;
    }
    const std::span buffer(block.get(), size);
    std::memcpy(buffer.data(), &command, sizeof(command));
    std::ranges::copy(data, buffer.subspan(sizeof(command)).begin());
    const bool sent = control_device(key, kCommandRequest, buffer, buffer).has_value();
    std::ranges::copy(buffer.first(reply.size()), reply.begin());
    return sent ? KeyResult::Success : KeyResult::CallFailed;
}

}  // namespace

KeyResult Cvw_SetUsbTimeout(std::uint32_t milliseconds) {
    PathBuffer path{};
    std::uint32_t size = kPathSize;
    if (Cvw_GetDevicePath(InterfaceClass::UsbKey, 0, path.data(), size) != EnumResult::Success) {
        qzks_Log(Level::Verbose, "failed to opne USB driver\n");
        return KeyResult::NoDevice;
    }
    const kvl::Handle driver = open_device(path.data());
    if (!driver) {
        qzks_Log(Level::Always, "failed to open USB driver\n");
        return KeyResult::NoDevice;
    }
    qzks_Log(Level::Verbose, "calling ioctl IOCTL_ZK_SET_USBTIMEOUT %d\n", milliseconds);
    if (!control_device(driver.get(), kSetUsbTimeoutRequest,
                        std::as_bytes(std::span(&milliseconds, 1)), {})) {
        qzks_Log(Level::Verbose, "driver did not support query or handle invalid error %d\n",
                 GetLastError());
        return KeyResult::CallFailed;
    }
    return KeyResult::Success;
}

kvl::Handle open_key_in_slot(InterfaceClass interface_class, std::size_t index) {
    // After a failed refresh the slot still has the last known path, and opening it decides.
    Cvw_RefreshDeviceTable(device_table, interface_class);
    const DeviceSlot& slot = device_table.slots[index];
    if (slot.is_free()) {
        return {};
    }
    return open_device(slot.path.data(), /*sharing=*/0, FILE_ATTRIBUTE_NORMAL);
}

kvl::Handle Cvw_OpenKeyDevice(std::uint8_t slot_number) {
    if (slot_number == 0) {
        return {};
    }
    return open_key_in_slot(InterfaceClass::KeyCommands, slot_number - 1U);
}

void Cvw_CloseKeyDevice(kvl::Handle& key) {
    key.reset();
}

KeyResult Cvw_GetKeyStatus(HANDLE key, std::uint16_t& status) {
    StatusRecord record{};
    if (!exchange_record(key, kStatusRequest, record)) {
        return KeyResult::CallFailed;
    }
    status = record.status;
    return KeyResult::Success;
}

KeyResult Cvw_KeyCommand(HANDLE key, KeyCommand command, const void* data,
                         std::uint16_t data_length, void* reply, std::uint16_t reply_length) {
    const bool is_exchange = command == KeyCommand::Exchange;
    const std::size_t data_size = data_length + (is_exchange ? sizeof(KeyExchangeHeader) : 0);
    const std::size_t reply_size = reply_length + (is_exchange ? kExchangeReplyOverhead : 0);
    return send_command(key, command, {static_cast<const std::byte*>(data), data_size},
                        {static_cast<std::byte*>(reply), reply_size});
}

KeyResult Cvw_SendKeyCommandZero(std::uint16_t argument) {
    const kvl::Handle key = Cvw_OpenKeyDevice(LOBYTE(argument));
    if (!key) {
        return KeyResult::NoDevice;
    }
    return Cvw_KeyCommand(key.get(), KeyCommand::Zero, &argument, sizeof(argument), nullptr, 0);
}

KeyResult Cvw_KeyExchange(std::span<const std::byte> request, std::span<std::byte> reply) {
    KeyExchangeHeader header{};
    std::memcpy(&header, request.data(), std::min(request.size(), sizeof(header)));
    if (request.size() < sizeof(header) + header.data_length ||
        reply.size() < header.reply_length + kExchangeReplyOverhead) {
        return KeyResult::CallFailed;
    }
    const kvl::Handle key = Cvw_OpenKeyDevice(header.slot_number);
    if (!key) {
        return KeyResult::NoDevice;
    }
    const KeyResult result = Cvw_KeyCommand(key.get(), KeyCommand::Exchange, request.data(),
                                            header.data_length, reply.data(), header.reply_length);
    return result == KeyResult::Success ? result : KeyResult::CallFailed;
}

}  // namespace quords
