#include "drivers/pnp/hardware_ids.h"

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/text.h"
#include "drivers/pnp/setup_api.h"

namespace quords {
namespace {

bool begins_with(std::string_view id, std::string_view prefix, LetterCase letters) {
    return letters == LetterCase::Match ? id.starts_with(prefix)
                                        : to_lower(id).starts_with(to_lower(prefix));
}

}  // namespace

HardwareIds::HardwareIds(const DeviceList& list, Device& device) : error_(read(list, device)) {}

// Goes by the size that Windows asks for and not by its error, because Windows 98 and Me answer a
// request without a buffer in their own way.
DWORD HardwareIds::read(const DeviceList& list, Device& device) {
    for (;;) {
        DWORD needed = 0;
        const bool done = list.read_property(device, SPDRP_HARDWAREID, data_.get(), size_, &needed);
        if (needed <= size_) {
            size_ = done ? needed : 0;
            return done || GetLastError() == ERROR_INVALID_DATA ? ERROR_SUCCESS : GetLastError();
        }
        size_ = needed;
        data_.reset(static_cast<char*>(LocalAlloc(LPTR, size_)));
        if (!data_) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
    }
}

std::optional<std::string_view> HardwareIds::find(std::string_view prefix,
                                                  LetterCase letters) const {
    // Every id begins with the empty text, and some callers remove the devices that match.
    if (prefix.empty() || !data_) {
        return std::nullopt;
    }
    for (const std::string_view id : split_multi_string({data_.get(), size_})) {
        if (begins_with(id, prefix, letters)) {
            return id;
        }
    }
    return std::nullopt;
}

Status HardwareIds::report_failure() const {
    return ran_out_of_memory() ? fail(Error::OutOfMemory, size_)
                               : fail(Error::SetupApi, "SetupDiGetDeviceRegistryProperty", error_);
}

Status for_each_matching_device(std::string_view hardware_id,
                                const std::function<Walk(const DeviceList&, Device&)>& visit) {
    const DeviceList list(setup_api, nullptr, DIGCF_ALLCLASSES);
    if (!list) {
        return fail(Error::SetupApi, "SetupDiGetClassDevs", GetLastError());
    }
    std::vector<Device> devices;
    const bool complete = list.members(devices);
    const DWORD error = GetLastError();
    for (Device& device : devices) {
        const HardwareIds ids(list, device);
        if (!ids) {
            return ids.report_failure();
        }
        if (ids.find(hardware_id, LetterCase::Ignore) && visit(list, device) == Walk::Stop) {
            return Status::Success;
        }
    }
    if (!complete) {
        SetLastError(error);
        return fail(Error::SetupApi, "SetupDiEnumDeviceInfo", error);
    }
    return Status::Success;
}

}  // namespace quords
