#include "package/drivers/driver.h"

namespace stand_in {
namespace {

RequestHandler request_handler;
UNICODE_STRING device_link;

NTSTATUS accept(DEVICE_OBJECT* /*device*/, IRP* irp) {
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS control(DEVICE_OBJECT* device, IRP* irp) {
    const auto& parameters = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    const ULONG method = METHOD_FROM_CTL_CODE(parameters.IoControlCode);
    void* const shared = irp->AssociatedIrp.SystemBuffer;
    // Wine hands a driver copies of the caller's buffers, so there is nothing to probe.
    void* const input = method == METHOD_NEITHER ? parameters.Type3InputBuffer : shared;
    void* const output = method == METHOD_BUFFERED ? shared : irp->UserBuffer;

    Request request{
        .device = device,
        .code = parameters.IoControlCode,
        .input = {static_cast<const std::byte*>(input), parameters.InputBufferLength},
        .output = {static_cast<std::byte*>(output), parameters.OutputBufferLength},
    };
    const NTSTATUS status = request_handler(request);
    return complete(irp, status, request.replied);
}

}  // namespace

void serve_requests(DRIVER_OBJECT* driver, RequestHandler handler) {
    request_handler = handler;
    driver->MajorFunction[IRP_MJ_CREATE] = accept;
    driver->MajorFunction[IRP_MJ_CLOSE] = accept;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = control;
}

NTSTATUS complete(IRP* irp, NTSTATUS status, std::size_t replied) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = replied;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS create_named_device(DRIVER_OBJECT* driver, const wchar_t* name, const wchar_t* link) {
    UNICODE_STRING device_name;
    RtlInitUnicodeString(&device_name, name);
    RtlInitUnicodeString(&device_link, link);

    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, 0, &device_name, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    status = IoCreateSymbolicLink(&device_link, &device_name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
    }
    return status;
}

void delete_named_device(DRIVER_OBJECT* driver) {
    IoDeleteSymbolicLink(&device_link);
    IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS reply_version_block(Request& request) {
    struct VersionBlock {
        std::uint16_t unused = 0;
        std::uint16_t marker = 0xFAFA;
        std::uint16_t version = kVersionWord;
    };
    return request.reply(VersionBlock{});
}

}  // namespace stand_in
