#include "drivers/device_io.h"

namespace quords {

kvl::Handle open_device(const char* path, DWORD sharing, DWORD flags) {
    return kvl::Handle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                                   OPEN_EXISTING, flags, nullptr));
}

std::optional<std::uint32_t> control_device(HANDLE device, DWORD code,
                                            std::span<const std::byte> request,
                                            std::span<std::byte> reply) {
    DWORD returned = 0;
    if (!DeviceIoControl(device, code, const_cast<std::byte*>(request.data()),
                         static_cast<DWORD>(request.size()), reply.data(),
                         static_cast<DWORD>(reply.size()), &returned, nullptr)) {
        return std::nullopt;
    }
    return returned;
}

}  // namespace quords
