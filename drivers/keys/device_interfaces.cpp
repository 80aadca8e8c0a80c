#include "drivers/keys/device_interfaces.h"

#include <hidsdi.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "drivers/pnp/device_list.h"
#include "runtime/entry_point.h"
#include "runtime/system_library.h"

namespace quords {
namespace {

// Indexed by InterfaceClass.
constexpr auto kKeyClassGuids = std::to_array<GUID>({
    {0x29DB6D11, 0xBC3C, 0x11D7, {0xB4, 0x7F, 0x00, 0xC0, 0xDF, 0xEE, 0x4D, 0x8C}},
    {0x3FDC5C13, 0x84AB, 0x46DE, {0x92, 0x96, 0x28, 0xBC, 0xCA, 0x07, 0xAD, 0xBE}},
    {0x7AB02247, 0x3798, 0x44CD, {0x84, 0x72, 0x24, 0x35, 0x64, 0x97, 0x5F, 0x04}},
    {0xE89A0541, 0xBDF1, 0x11D7, {0xB4, 0x83, 0x00, 0xC0, 0xDF, 0xEE, 0x4D, 0x8C}},
    {0xBCE9D0F1, 0xF7DB, 0x11D7, {0xB4, 0xBB, 0x00, 0xC0, 0xDF, 0xEE, 0x4D, 0x8C}},
    {0x44207C5E, 0x33D5, 0x4BD3, {0x89, 0xD5, 0xED, 0x35, 0x7C, 0x08, 0xDF, 0x3C}},
});

// An interface that comes or goes can make a step of a walk fail for a moment.
constexpr int kWalkAttempts = 3;

const GUID* hid_class_guid() {
    static GUID guid;
    const kvl::Module hid = load_hid_library();
    KVL_ENTRY_POINT(HidD_GetHidGuid);
    if (!HidD_GetHidGuid.bind(hid.get())) {
        return nullptr;
    }
    HidD_GetHidGuid(&guid);
    return &guid;
}

struct InterfaceApi : DeviceListApi {
    KVL_ENTRY_POINT(SetupDiEnumDeviceInterfaces);
    KVL_ENTRY_POINT(SetupDiGetDeviceInterfaceDetailA);
};

// Reads the interfaces of one class, one at a time.
class InterfaceReader {
public:
    InterfaceReader(const InterfaceApi& api, const DeviceList& list, const GUID& class_guid)
        : api_(api), list_(list), class_guid_(class_guid) {}

    // NotPresent behind the last one.
    EnumResult read(DWORD member, int attempts) {
        detail_.reset();
        SP_DEVICE_INTERFACE_DATA data{.cbSize = sizeof(data)};
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (api_.SetupDiEnumDeviceInterfaces(list_.get(), nullptr, &class_guid_, member,
                                                 &data)) {
                return read_detail(data) ? EnumResult::Success : EnumResult::CallFailed;
            }
            if (GetLastError() == ERROR_NO_MORE_ITEMS) {
                return EnumResult::NotPresent;
            }
        }
        return EnumResult::CallFailed;
    }

    [[nodiscard]] const InterfaceDetail& detail() const { return *detail_.get(); }

private:
    bool read_detail(SP_DEVICE_INTERFACE_DATA& data) {
        DWORD size = 0;
        api_.SetupDiGetDeviceInterfaceDetailA(list_.get(), &data, nullptr, 0, &size, nullptr);
        // The room for a whole record keeps the size field in bounds when Windows named no size.
        size = std::max<DWORD>(size, sizeof(InterfaceDetail));
        detail_.reset(static_cast<InterfaceDetail*>(LocalAlloc(LPTR, size)));
        if (!detail_) {
            return false;
        }
        detail_.get()->cbSize = sizeof(InterfaceDetail);
        return api_.SetupDiGetDeviceInterfaceDetailA(list_.get(), &data, detail_.get(), size,
                                                     nullptr, nullptr);
    }

    const InterfaceApi& api_;
    const DeviceList& list_;
    const GUID& class_guid_;
    kvl::LocalBlock<InterfaceDetail> detail_;
};

// Gives the result of `use`, for which alone SetupAPI is loaded.
template <class Use>
EnumResult with_interfaces(const GUID& class_guid, DWORD flags, Use use) {
    const kvl::Module library = load_setup_library();
    if (!library) {
        return EnumResult::NoLibrary;
    }
    InterfaceApi api;
    if (!kvl::bind_all(library.get(), api.SetupDiGetClassDevsA, api.SetupDiEnumDeviceInterfaces,
                       api.SetupDiGetDeviceInterfaceDetailA, api.SetupDiDestroyDeviceInfoList)) {
        return EnumResult::MissingFunction;
    }
    const DeviceList list(api, &class_guid, flags | DIGCF_DEVICEINTERFACE);
    if (!list) {
        return EnumResult::CallFailed;
    }
    InterfaceReader reader(api, list, class_guid);
    return use(reader);
}

EnumResult copy_path(const InterfaceDetail& detail, char* path, std::uint32_t& size) {
    const std::uint32_t room = size;
    size = static_cast<std::uint32_t>(std::strlen(detail.DevicePath) + 1);
    if (size > room) {
        return EnumResult::BufferTooSmall;
    }
    std::memcpy(path, detail.DevicePath, size);
    return EnumResult::Success;
}

bool count_interface(const InterfaceDetail& /*detail*/, void* count) {
    ++*static_cast<std::uint32_t*>(count);
    return false;
}

}  // namespace

kvl::Module load_setup_library() {
    return kvl::Module(kvl_load_system_library("SETUPAPI.DLL"));
}

kvl::Module load_hid_library() {
    return kvl::Module(kvl_load_system_library("HID.DLL"));
}

const GUID* Cvw_GetDeviceClassGuid(InterfaceClass interface_class) {
    if (interface_class == InterfaceClass::Hid) {
        return hid_class_guid();
    }
    const auto index = static_cast<std::size_t>(interface_class);
    return index < kKeyClassGuids.size() ? &kKeyClassGuids[index] : nullptr;
}

EnumResult Cvw_EnumDeviceInterfaces(const GUID& class_guid, DWORD flags, InterfaceCallback callback,
                                    void* context) {
    return with_interfaces(class_guid, flags, [&](InterfaceReader& reader) {
        for (DWORD member = 0;; ++member) {
            const EnumResult result = reader.read(member, kWalkAttempts);
            if (result == EnumResult::NotPresent && member != 0) {
                return EnumResult::Success;
            }
            if (result != EnumResult::Success || callback(reader.detail(), context)) {
                return result;
            }
        }
    });
}

EnumResult Cvw_GetNumOfUSBDongles(InterfaceClass interface_class, std::uint32_t& count) {
    const GUID* guid = Cvw_GetDeviceClassGuid(interface_class);
    if (guid == nullptr) {
        return EnumResult::InvalidArgument;
    }
    std::uint32_t seen = 0;
    const EnumResult result =
        Cvw_EnumDeviceInterfaces(*guid, DIGCF_PRESENT, count_interface, &seen);
    count = result == EnumResult::Success ? seen : 0;
    return result;
}

EnumResult Cvw_GetDevicePath(InterfaceClass interface_class, std::uint32_t member, char* path,
                             std::uint32_t& size) {
    const GUID* guid = Cvw_GetDeviceClassGuid(interface_class);
    if (guid == nullptr) {
        return EnumResult::InvalidArgument;
    }
    return with_interfaces(*guid, DIGCF_PRESENT, [&](InterfaceReader& reader) {
        const EnumResult result = reader.read(member, /*attempts=*/1);
        return result == EnumResult::Success ? copy_path(reader.detail(), path, size) : result;
    });
}

}  // namespace quords
