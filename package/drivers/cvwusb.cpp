// Stand-in for the USB key driver and the drivers stacked on it: every device that it is given
// becomes an initialized key.

#include <array>

#include "package/drivers/driver.h"

namespace stand_in {
namespace {

constexpr ULONG kUsbVersionRequest = 0x9C412600;
constexpr ULONG kStatusRequest = 0x9C41260C;
constexpr ULONG kKeyCommandRequest = 0x9C412638;
constexpr ULONG kClassVersionRequest = 0x9C412640;
constexpr ULONG kTimeoutRequest = 0x9C41265C;

constexpr std::uint16_t kKeyInformationCommand = 1;

// Interface classes 0 (any key), 2 (its driver is loaded), 4 (the key list) and 5 (a QZK key).
constexpr std::array<GUID, 4> kInterfaceClasses{{
    {0x29DB6D11, 0xBC3C, 0x11D7, {0xB4, 0x7F, 0x00, 0xC0, 0xDF, 0xEE, 0x4D, 0x8C}},
    {0x7AB02247, 0x3798, 0x44CD, {0x84, 0x72, 0x24, 0x35, 0x64, 0x97, 0x5F, 0x04}},
    {0xBCE9D0F1, 0xF7DB, 0x11D7, {0xB4, 0xBB, 0x00, 0xC0, 0xDF, 0xEE, 0x4D, 0x8C}},
    {0x44207C5E, 0x33D5, 0x4BD3, {0x89, 0xD5, 0xED, 0x35, 0x7C, 0x08, 0xDF, 0x3C}},
}};

struct Key {
    DEVICE_OBJECT* lower_device;
    std::array<UNICODE_STRING, kInterfaceClasses.size()> interfaces;
    std::uint32_t timeout;
};

struct Version {
    std::array<std::uint16_t, 8> words{kVersionWord};
};

struct KeyStatus {
    std::array<std::uint16_t, 3> before{};
    std::uint16_t status_word = 0x1234;
    std::array<std::uint16_t, 2> after{};
};

struct KeyInformation {
    std::uint8_t slot = 0;
    std::uint8_t flags = 0x80;  // initialized
    std::array<std::uint8_t, 6> before{};
    std::uint32_t timeout = 0;  // the last one sent, so that its arrival can be checked
    std::array<std::uint8_t, 252> after{};
};
static_assert(sizeof(KeyInformation) == 264 && offsetof(KeyInformation, timeout) == 8);

Key& key_of(DEVICE_OBJECT* device) {
    return *static_cast<Key*>(device->DeviceExtension);
}

NTSTATUS run_key_command(Request& request) {
    std::uint16_t command = 0;
    if (!request.read(command) || command != kKeyInformationCommand) {
        return STATUS_INVALID_PARAMETER;
    }
    return request.reply(KeyInformation{.timeout = key_of(request.device).timeout});
}

NTSTATUS answer(Request& request) {
    switch (request.code) {
    case kUsbVersionRequest:
    case kClassVersionRequest:
        return request.reply(Version{});
    case kVersionBlockRequest:
        return reply_version_block(request);
    case kStatusRequest:
        return request.reply(KeyStatus{});
    case kKeyCommandRequest:
        return run_key_command(request);
    case kTimeoutRequest:
        return request.read(key_of(request.device).timeout) ? STATUS_SUCCESS
                                                            : STATUS_INVALID_PARAMETER;
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

void enable_interfaces(Key& key, BOOLEAN enable) {
    for (UNICODE_STRING& name : key.interfaces) {
        IoSetDeviceInterfaceState(&name, enable);
    }
}

void delete_key(DEVICE_OBJECT* device) {
    Key& key = key_of(device);
    for (UNICODE_STRING& name : key.interfaces) {
        RtlFreeUnicodeString(&name);
    }
    if (key.lower_device != nullptr) {
        IoDetachDevice(key.lower_device);
    }
    IoDeleteDevice(device);
}

NTSTATUS add_key(DRIVER_OBJECT* driver, DEVICE_OBJECT* bus_device) {
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(Key), nullptr, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    Key& key = key_of(device);
    for (std::size_t i = 0; i < kInterfaceClasses.size(); ++i) {
        status = IoRegisterDeviceInterface(bus_device, &kInterfaceClasses[i], nullptr,
                                           &key.interfaces[i]);
        if (!NT_SUCCESS(status)) {
            delete_key(device);
            return status;
        }
    }
    key.lower_device = IoAttachDeviceToDeviceStack(device, bus_device);
    device->Flags &= ~ULONG{DO_DEVICE_INITIALIZING};
    return STATUS_SUCCESS;
}

NTSTATUS plug_and_play(DEVICE_OBJECT* device, IRP* irp) {
    Key& key = key_of(device);
    const UCHAR event = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (event == IRP_MN_START_DEVICE || event == IRP_MN_REMOVE_DEVICE) {
        enable_interfaces(key, event == IRP_MN_START_DEVICE);
        irp->IoStatus.Status = STATUS_SUCCESS;
    }
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(key.lower_device, irp);
    if (event == IRP_MN_REMOVE_DEVICE) {
        delete_key(device);
    }
    return status;
}

}  // namespace
}  // namespace stand_in

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* /*registry_path*/) {
    stand_in::serve_requests(driver, stand_in::answer);
    driver->MajorFunction[IRP_MJ_PNP] = stand_in::plug_and_play;
    driver->DriverExtension->AddDevice = stand_in::add_key;
    driver->DriverUnload = [](DRIVER_OBJECT* /*driver*/) {};
    return STATUS_SUCCESS;
}
