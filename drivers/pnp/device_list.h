#pragma once

#include <windows.h>

#include <setupapi.h>

#include <vector>

#include "runtime/entry_point.h"

namespace quords {

// The SetupAPI functions behind a DeviceList. Whoever makes a list has bound those that it uses.
struct DeviceListApi {
    KVL_ENTRY_POINT(SetupDiGetClassDevsA);
    KVL_ENTRY_POINT(SetupDiDestroyDeviceInfoList);
    KVL_ENTRY_POINT(SetupDiEnumDeviceInfo);
    KVL_ENTRY_POINT(SetupDiGetDeviceRegistryPropertyA);
};

using Device = SP_DEVINFO_DATA;

// Owns a device information set.
class DeviceList {
public:
    // The arguments are those of SetupDiGetClassDevs. `api` must outlive the list.
    DeviceList(const DeviceListApi& api, const GUID* device_class, DWORD flags);
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    ~DeviceList();

    // False, with the thread's last error set, when Windows gave no list.
    explicit operator bool() const { return set_ != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HDEVINFO get() const { return set_; }

    // Gives the devices in `devices`. They stay valid while the list lives, even after they are
    // removed from the device tree. False, with the thread's last error set, when Windows broke off
    // before the end of the list; `devices` then holds those before.
    [[nodiscard]] bool members(std::vector<Device>& devices) const;

    // Reads one of the SPDRP_ properties. On failure the thread's last error says why.
    bool read_property(Device& device, DWORD property, void* buffer, DWORD size,
                       DWORD* needed = nullptr) const;
    bool read_config_flags(Device& device, DWORD& flags) const;

private:
    const DeviceListApi& api_;
    HDEVINFO set_;
};

}  // namespace quords
