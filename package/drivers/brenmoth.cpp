// Stand-in for the Brenmoth key driver: it tells its version and which processes hold it open.

#include <algorithm>
#include <array>

#include "package/drivers/driver.h"

namespace stand_in {
namespace {

constexpr ULONG kClientListRequest = 0x9C4024C0;

struct ClientList {
    std::uint32_t count;
    std::array<std::uint32_t, 3> unused;
    std::array<HANDLE, 30> process_ids;
};
static_assert(sizeof(ClientList) == 256);

// Wine sends a driver one request at a time, so this table needs no lock.
struct OpenFile {
    FILE_OBJECT* file;
    HANDLE process_id;
};
std::array<OpenFile, 256> open_files;

OpenFile* find_open_file(const FILE_OBJECT* file) {
    auto* const found = std::find_if(open_files.begin(), open_files.end(),
                                     [file](const OpenFile& open) { return open.file == file; });
    return found == open_files.end() ? nullptr : found;
}

NTSTATUS open(DEVICE_OBJECT* /*device*/, IRP* irp) {
    OpenFile* const slot = find_open_file(nullptr);
    if (slot == nullptr) {
        return complete(irp, STATUS_TOO_MANY_OPENED_FILES);
    }
    *slot = {IoGetCurrentIrpStackLocation(irp)->FileObject, PsGetCurrentProcessId()};
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS close(DEVICE_OBJECT* /*device*/, IRP* irp) {
    if (OpenFile* const slot = find_open_file(IoGetCurrentIrpStackLocation(irp)->FileObject)) {
        *slot = {};
    }
    return complete(irp, STATUS_SUCCESS);
}

// A process counts once, however many handles it holds. Those that do not fit are only counted.
ClientList list_clients() {
    ClientList list{};
    for (const OpenFile& open : open_files) {
        const auto same_process = [&open](const OpenFile& other) {
            return other.process_id == open.process_id;
        };
        if (open.file == nullptr || std::any_of(open_files.cbegin(), &open, same_process)) {
            continue;
        }
        if (list.count < list.process_ids.size()) {
            list.process_ids[list.count] = open.process_id;
        }
        ++list.count;
    }
    return list;
}

NTSTATUS answer(Request& request) {
    switch (request.code) {
    case kVersionBlockRequest:
        return reply_version_block(request);
    case kClientListRequest:
        return request.reply(list_clients());
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

}  // namespace
}  // namespace stand_in

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* /*registry_path*/) {
    stand_in::serve_requests(driver, stand_in::answer);
    driver->MajorFunction[IRP_MJ_CREATE] = stand_in::open;
    driver->MajorFunction[IRP_MJ_CLOSE] = stand_in::close;
    driver->DriverUnload = stand_in::delete_named_device;
    return stand_in::create_named_device(driver, L"\\Device\\Tolvanix", L"\\DosDevices\\Tolvanix");
}
