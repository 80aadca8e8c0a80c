#pragma once

// Talking to a running driver. On failure the thread's last error says why.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/unique_handle.h"

namespace quords {

constexpr DWORD kShareDevice = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens a device for reading and writing. Empty when its driver is not loaded.
kvl::Handle open_device(const char* path, DWORD sharing = kShareDevice, DWORD flags = 0);

// Sends a request and gives the number of bytes that came back.
std::optional<std::uint32_t> control_device(HANDLE device, DWORD code,
                                            std::span<const std::byte> request,
                                            std::span<std::byte> reply);

// The same for a record that the driver overwrites with its reply.
template <class Record>
std::optional<std::uint32_t> exchange_record(HANDLE device, DWORD code, Record& record) {
    const auto bytes = std::as_writable_bytes(std::span(&record, 1));
    return control_device(device, code, bytes, bytes);
}

}  // namespace quords
