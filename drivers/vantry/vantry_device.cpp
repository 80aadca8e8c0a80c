#include "drivers/vantry/vantry_device.h"

#include <algorithm>
#include <array>
#include <utility>

#include "cvwcommon/os_class.h"
#include "drivers/device_io.h"

namespace quords {
namespace {

constexpr DWORD kVersionRequest = 0x857A005B;

struct VersionReply {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t build;
    std::uint16_t first_extra;
    std::uint16_t second_extra;
};
static_assert(sizeof(VersionReply) == 16 && offsetof(VersionReply, first_extra) == 12);

constexpr auto kErrorCodes = std::to_array<std::pair<DWORD, VantryError>>({
    {ERROR_SUCCESS, VantryError::None},
    {ERROR_INVALID_HANDLE, VantryError::InvalidHandle},
    {ERROR_INVALID_LOGON_HOURS, VantryError::InvalidLogonHours},
    {ERROR_NOT_SUPPORTED, VantryError::NotSupported},
    {ERROR_PROC_NOT_FOUND, VantryError::ProcedureNotFound},
    {ERROR_NOT_ENOUGH_MEMORY, VantryError::OutOfMemory},
    {ERROR_CRC, VantryError::Checksum},
    {ERROR_NOT_READY, VantryError::NotReady},
    {ERROR_INVALID_PARAMETER, VantryError::InvalidParameter},
    {ERROR_INSUFFICIENT_BUFFER, VantryError::BufferTooSmall},
    {ERROR_ACCESS_DENIED, VantryError::AccessDenied},
    {ERROR_INVALID_FUNCTION, VantryError::InvalidFunction},
    {ERROR_FILE_NOT_FOUND, VantryError::NotFound},
    {ERROR_IO_DEVICE, VantryError::DeviceIo},
    {ERROR_ALREADY_EXISTS, VantryError::AlreadyExists},
    {ERROR_INVALID_PASSWORD, VantryError::InvalidPassword},
    {ERROR_NO_SYSTEM_RESOURCES, VantryError::NoSystemResources},
    {ERROR_WRONG_DISK, VantryError::WrongDisk},
    {ERROR_MR_MID_NOT_FOUND, VantryError::MessageNotFound},
});

kvl::Handle shared_device;
std::uint32_t open_count = 0;

void store(std::uint32_t* target, std::uint32_t value) {
    if (target != nullptr) {
        *target = value;
    }
}

}  // namespace

VantryError Cvw_VantryMapError(DWORD windows_error) {
    for (const auto& [error, code] : kErrorCodes) {
        if (error == windows_error) {
            return code;
        }
    }
    return VantryError::Unknown;
}

kvl::Handle open_vantry_device() {
    return open_device(is_nt_platform() ? R"(\\.\Global\CvwVantry)" : R"(\\.\CvwVantry)");
}

VantryError Cvw_VantryOpenUncounted() {
    kvl::Handle device = open_vantry_device();
    if (!device) {
        return Cvw_VantryMapError(GetLastError());
    }
    shared_device = std::move(device);
    return VantryError::None;
}

VantryError Cvw_VantryOpen() {
    const VantryError error = open_count == 0 ? Cvw_VantryOpenUncounted() : VantryError::None;
    if (error == VantryError::None) {
        ++open_count;
    }
    return error;
}

void Cvw_VantryClose() {
    if (open_count > 0 && --open_count == 0) {
        shared_device.reset();
    }
}

VantryError Cvw_VantryIoctl(DWORD code, std::span<const std::byte> request,
                            std::span<std::byte> reply, std::uint32_t* returned) {
    const auto answer = control_device(shared_device.get(), code, request, reply);
    const VantryError error = answer ? VantryError::None : Cvw_VantryMapError(GetLastError());
    const auto written = std::min(answer.value_or(0), static_cast<std::uint32_t>(reply.size()));
    std::fill(reply.begin() + written, reply.end(), std::byte{0});
    store(returned, written);
    return error;
}

VantryError Cvw_VantryGetVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build,
                                 std::uint32_t* first_extra, std::uint32_t* second_extra) {
    if (const VantryError error = Cvw_VantryOpen(); error != VantryError::None) {
        return error;
    }
    const kvl::ScopeGuard release(Cvw_VantryClose);

    VersionReply reply{};
    const VantryError error =
        Cvw_VantryIoctl(kVersionRequest, {}, std::as_writable_bytes(std::span(&reply, 1)));
    if (error == VantryError::None) {
        store(major, reply.major);
        store(minor, reply.minor);
        store(build, reply.build);
        store(first_extra, reply.first_extra);
        store(second_extra, reply.second_extra);
    }
    return error;
}

}  // namespace quords
