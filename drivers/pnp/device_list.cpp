#include "drivers/pnp/device_list.h"

#include "runtime/unique_handle.h"

namespace quords {

DeviceList::DeviceList(const DeviceListApi& api, const GUID* device_class, DWORD flags)
    : api_(api), set_(api.SetupDiGetClassDevsA(device_class, nullptr, nullptr, flags)) {}

DeviceList::~DeviceList() {
    if (*this) {
        const auto kept = kvl::keep_last_error();
        api_.SetupDiDestroyDeviceInfoList(set_);
    }
}

bool DeviceList::members(std::vector<Device>& devices) const {
    devices.clear();
    Device device{.cbSize = sizeof(device)};
    while (api_.SetupDiEnumDeviceInfo(set_, static_cast<DWORD>(devices.size()), &device)) {
        devices.push_back(device);
    }
    return GetLastError() == ERROR_NO_MORE_ITEMS;
}

bool DeviceList::read_property(Device& device, DWORD property, void* buffer, DWORD size,
                               DWORD* needed) const {
    return api_.SetupDiGetDeviceRegistryPropertyA(set_, &device, property, nullptr,
                                                  static_cast<BYTE*>(buffer), size, needed);
}

bool DeviceList::read_config_flags(Device& device, DWORD& flags) const {
    return read_property(device, SPDRP_CONFIGFLAGS, &flags, sizeof(flags));
}

}  // namespace quords
