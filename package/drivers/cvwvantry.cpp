// Stand-in for the vantry secure-storage driver: it tells its version, keeps a small store in
// memory, and cannot be stopped until it has been asked to allow that.

#include "package/drivers/driver.h"
#include "package/drivers/vantry_storage.h"

namespace stand_in {
namespace {

constexpr ULONG kAllowUnloadRequest = 0x857A0040;
constexpr ULONG kVersionRequest = 0x857A005B;

struct Version {
    std::uint32_t major = VERSION_MAJOR;
    std::uint32_t minor = VERSION_MINOR;
    std::uint32_t build = VERSION_BUILD;
    std::uint16_t first_extra = 0;
    std::uint16_t second_extra = 0;
};

NTSTATUS allow_unload(Request& request) {
    std::uint32_t allow = 0;
    if (!request.read(allow) || allow != 1) {
        return STATUS_INVALID_PARAMETER;
    }
    request.device->DriverObject->DriverUnload = delete_named_device;
    return request.reply(allow);
}

NTSTATUS answer(Request& request) {
    switch (request.code) {
    case kAllowUnloadRequest:
        return allow_unload(request);
    case kVersionRequest:
        return request.reply(Version{});
    default:
        return answer_storage_request(request);
    }
}

}  // namespace
}  // namespace stand_in

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* /*registry_path*/) {
    stand_in::serve_requests(driver, stand_in::answer);
    return stand_in::create_named_device(driver, L"\\Device\\CvwVantry",
                                         L"\\DosDevices\\CvwVantry");
}
