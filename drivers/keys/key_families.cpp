#include "drivers/keys/key_families.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cvwcommon/product.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/text.h"
#include "drivers/pnp/hardware_ids.h"
#include "runtime/entry_point.h"
#include "runtime/system_library.h"

namespace quords {
namespace {

struct KeyFamily {
    DeviceBit bit;
    const char* id_prefix;
};

constexpr auto kKeyFamilies = std::to_array<KeyFamily>({
    {DeviceBit::UsbKey, kUsbKeyHardwareId},
    {DeviceBit::Reserved2, nullptr},
    {DeviceBit::Quor, "USB\\Quor"},
    {DeviceBit::Brenmoth, "USB\\Brenmoth"},
    {DeviceBit::Reserved16, nullptr},
    {DeviceBit::Qzk, "Corvane\\Vid0529&Pid0001&QuorZK"},
});

const KeyFamily* find_family(DeviceBit bit) {
    const auto* family = std::ranges::find(kKeyFamilies, bit, &KeyFamily::bit);
    return family != kKeyFamilies.end() ? family : nullptr;
}

EnumResult find_present_device(const DeviceListApi& api, std::string_view id_prefix, bool& found) {
    const DeviceList list(api, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (!list) {
        return EnumResult::CallFailed;
    }
    std::vector<Device> devices;
    if (!list.members(devices)) {
        return EnumResult::CallFailed;
    }
    for (Device& device : devices) {
        const HardwareIds ids(list, device);
        if (ids.ran_out_of_memory()) {
            return EnumResult::CallFailed;
        }
        if (ids.find(id_prefix, LetterCase::Match)) {
            found = true;
            break;
        }
    }
    return EnumResult::Success;
}

// 0 unless the text has exactly one dot.
std::uint32_t parse_package_version(std::string_view text) {
    const auto numbers = split(text, '.');
    return numbers.size() == 2
               ? package_version(leading_number(numbers[0]), leading_number(numbers[1]))
               : 0;
}

struct RegistryApi {
    KVL_ENTRY_POINT(RegOpenKeyA);
    KVL_ENTRY_POINT(RegEnumValueA);
};

// The size of the value's data; 0 when the key has no such value, or none that fits.
std::uint32_t find_value(const RegistryApi& api, HKEY key, const char* name,
                         EnumeratedValue& data) {
    for (DWORD index = 0;; ++index) {
        EnumeratedValue found_name{};
        EnumeratedValue found_data{};
        DWORD name_size = sizeof(found_name);
        DWORD data_size = sizeof(found_data);
        const LSTATUS status =
            api.RegEnumValueA(key, index, found_name.data(), &name_size, nullptr, nullptr,
                              reinterpret_cast<BYTE*>(found_data.data()), &data_size);
        if (status == ERROR_SUCCESS && std::strcmp(found_name.data(), name) == 0) {
            std::copy_n(found_data.begin(), data_size, data.begin());
            return data_size;
        }
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
            return 0;
        }
    }
}

}  // namespace

const char* Cvw_GetHardwareIdPrefix(DeviceBit family) {
    const KeyFamily* known = find_family(family);
    return known != nullptr ? known->id_prefix : nullptr;
}

EnumResult Cvw_IsHardwareIdPresent(DeviceBit family, bool& found) {
    const KeyFamily* known = find_family(family);
    if (known == nullptr) {
        return EnumResult::InvalidArgument;
    }
    found = false;
    if (known->id_prefix == nullptr) {
        return EnumResult::Success;
    }
    const kvl::Module library = load_setup_library();
    if (!library) {
        return EnumResult::NoLibrary;
    }
    DeviceListApi api;
    if (!kvl::bind_all(library.get(), api.SetupDiGetClassDevsA, api.SetupDiEnumDeviceInfo,
                       api.SetupDiGetDeviceRegistryPropertyA, api.SetupDiDestroyDeviceInfoList)) {
        return EnumResult::MissingFunction;
    }
    return find_present_device(api, known->id_prefix, found);
}

EnumResult Cvw_GetPresentKeyFamilies(std::uint32_t& mask, std::uint32_t& version) {
    version = 0;
    for (const KeyFamily& family : kKeyFamilies) {
        bool found = false;
        const EnumResult result = Cvw_IsHardwareIdPresent(family.bit, found);
        if (result != EnumResult::Success) {
            return result;
        }
        if (!found) {
            mask &= ~static_cast<std::uint32_t>(family.bit);
        }
    }
    EnumeratedValue text{};
    std::uint32_t size = 0;
    const EnumResult result = Cvw_RegReadValueByEnum(HKEY_LOCAL_MACHINE, kInstallerKey,
                                                     kDriverPackageVersionValue, text, size);
    version = parse_package_version({text.data(), strnlen(text.data(), size)});
    return result;
}

EnumResult Cvw_RegReadValueByEnum(HKEY root, const char* path, const char* name,
                                  EnumeratedValue& data, std::uint32_t& size) {
    size = 0;
    const kvl::Module library(kvl_load_system_library("ADVAPI32.DLL"));
    if (!library) {
        return EnumResult::NoLibrary;
    }
    RegistryApi api;
    if (!kvl::bind_all(library.get(), api.RegOpenKeyA, api.RegEnumValueA)) {
        return EnumResult::MissingFunction;
    }
    kvl::RegKey key;
    if (api.RegOpenKeyA(root, path, key.put()) == ERROR_SUCCESS) {
        size = find_value(api, key.get(), name, data);
    }
    return EnumResult::Success;
}

}  // namespace quords
