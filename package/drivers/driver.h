#pragma once

// What the stand-in drivers share. They spell out their control codes and records themselves, so
// that a mistake in the DLL's definitions shows.

#include <ntddk.h>

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registry_path);

namespace stand_in {

constexpr std::uint16_t kVersionWord = VERSION_MAJOR << 8 | VERSION_MINOR;

constexpr ULONG kVersionBlockRequest = 0x9C402450;

// One device control request. The two buffers may be the same memory: read before replying.
struct Request {
    DEVICE_OBJECT* device;
    ULONG code;
    std::span<const std::byte> input;
    std::span<std::byte> output;
    std::size_t replied = 0;

    template <class Record>
    [[nodiscard]] bool read(Record& record) const {
        if (input.size() < sizeof(record)) {
            return false;
        }
        RtlCopyMemory(&record, input.data(), sizeof(record));
        return true;
    }

    template <class Record>
    NTSTATUS reply(const Record& record) {
        if (output.size() < sizeof(record)) {
            return STATUS_BUFFER_TOO_SMALL;
        }
        RtlCopyMemory(output.data(), &record, sizeof(record));
        replied = sizeof(record);
        return STATUS_SUCCESS;
    }
};

using RequestHandler = NTSTATUS (*)(Request& request);

// Lets anyone open and close the driver's devices, and hands their control requests to `handler`.
void serve_requests(DRIVER_OBJECT* driver, RequestHandler handler);

NTSTATUS complete(IRP* irp, NTSTATUS status, std::size_t replied = 0);

// Creates the driver's one device, with a link through which programs open it.
NTSTATUS create_named_device(DRIVER_OBJECT* driver, const wchar_t* name, const wchar_t* link);

// The unload routine that goes with create_named_device.
void delete_named_device(DRIVER_OBJECT* driver);

NTSTATUS reply_version_block(Request& request);

}  // namespace stand_in
