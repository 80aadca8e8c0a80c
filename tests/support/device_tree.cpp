#include "tests/support/device_tree.h"

#include <cfgmgr32.h>
#include <gtest/gtest.h>
#include <newdev.h>
#include <regstr.h>
#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>

#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/replace.h"

namespace test {
namespace {

BOOL refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

template <std::size_t kSize>
void fill(char (&field)[kSize], const std::string& text) {
    std::fill_n(field, kSize, '\0');
    text.copy(field, kSize - 1);
}

// How SetupAPI hands out data of any size.
BOOL hand_out(std::string_view data, void* buffer, DWORD size, DWORD* needed) {
    if (needed != nullptr) {
        *needed = static_cast<DWORD>(data.size());
    }
    if (size < data.size()) {
        return refuse(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, data.data(), data.size());
    return TRUE;
}

bool has_id(const FakeDevice& device, const std::string& id) {
    return std::ranges::any_of(device.hardware_ids, [&](const std::string& own) {
        return _stricmp(own.c_str(), id.c_str()) == 0;
    });
}

std::vector<Driver> compatible_drivers(const FakeDevice& device, const std::string& inf_path) {
    std::vector<Driver> drivers = drivers_of(inf_path);
    std::erase_if(drivers,
                  [&](const Driver& driver) { return !has_id(device, driver.hardware_id); });
    return drivers;
}

std::vector<Driver> staged_drivers(const FakeDevice& device) {
    std::vector<Driver> drivers;
    for (const std::string& name : staged_packages()) {
        std::ranges::copy(compatible_drivers(device, kInfFolder + name),
                          std::back_inserter(drivers));
    }
    return drivers;
}

// 0 when the INF has no driver for the device.
std::uint64_t offered_version(const FakeDevice& device, const std::string& inf_path) {
    const std::vector<Driver> drivers = compatible_drivers(device, inf_path);
    return drivers.empty() ? 0 : drivers.front().version;
}

bool is_live(const FakeDevice& device) {
    return device.known && device.present;
}

bool is_listed(const FakeDevice& device, const GUID* guid, DWORD flags) {
    if (!device.known || ((flags & DIGCF_PRESENT) != 0 && !device.present)) {
        return false;
    }
    if ((flags & DIGCF_DEVICEINTERFACE) != 0) {
        return !device.driver.empty() && std::ranges::count(device.interfaces, *guid) != 0;
    }
    return (flags & DIGCF_ALLCLASSES) != 0 || device.setup_class == *guid;
}

// A device as one device list holds it.
struct Member {
    FakeDevice& device;
    SP_DEVINSTALL_PARAMS_A params{.cbSize = sizeof(params)};
    bool removal_requested = false;
    DWORD driver_type = SPDIT_NODRIVER;
    std::vector<Driver> drivers;
};
using Members = std::deque<Member>;

Members& members_of(HDEVINFO list) {
    return *static_cast<Members*>(list);
}

Member& member_of(const SP_DEVINFO_DATA* data) {
    return *reinterpret_cast<Member*>(data->Reserved);
}

// ---- What needs only a device list.

BOOL enum_interfaces(HDEVINFO list, SP_DEVINFO_DATA*, const GUID*, DWORD index,
                     SP_DEVICE_INTERFACE_DATA* data) {
    if (data->cbSize != sizeof(*data)) {
        return refuse(ERROR_INVALID_USER_BUFFER);
    }
    if (index >= members_of(list).size()) {
        return refuse(ERROR_NO_MORE_ITEMS);
    }
    data->Reserved = reinterpret_cast<ULONG_PTR>(&members_of(list)[index].device);
    return TRUE;
}

BOOL get_interface_detail(HDEVINFO, SP_DEVICE_INTERFACE_DATA* data,
                          SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size, DWORD* needed,
                          SP_DEVINFO_DATA*) {
    if (detail != nullptr && detail->cbSize != sizeof(*detail)) {
        return refuse(ERROR_INVALID_USER_BUFFER);
    }
    const std::string size_field{sizeof(*detail), 0, 0, 0};
    const std::string& path = reinterpret_cast<FakeDevice*>(data->Reserved)->path;
    return hand_out(size_field + path + '\0', detail, size, needed);
}

BOOL set_property(HDEVINFO, SP_DEVINFO_DATA* data, DWORD property, const BYTE* value, DWORD size) {
    if (property != SPDRP_CONFIGFLAGS || size != sizeof(DWORD)) {
        return refuse(ERROR_INVALID_DATA);
    }
    member_of(data).device.config_flags = *reinterpret_cast<const DWORD*>(value);
    return TRUE;
}

BOOL get_install_params(HDEVINFO, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_A* params) {
    if (params->cbSize != sizeof(*params)) {
        return refuse(ERROR_INVALID_USER_BUFFER);
    }
    *params = member_of(data).params;
    return TRUE;
}

BOOL set_install_params(HDEVINFO, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_A* params) {
    member_of(data).params = *params;
    return TRUE;
}

BOOL set_class_params(HDEVINFO, SP_DEVINFO_DATA* data, SP_CLASSINSTALL_HEADER* header, DWORD size) {
    const auto* request = reinterpret_cast<const SP_REMOVEDEVICE_PARAMS*>(header);
    if (header->cbSize != sizeof(*header) || header->InstallFunction != DIF_REMOVE ||
        size != sizeof(*request) || request->Scope != DI_REMOVEDEVICE_GLOBAL) {
        return refuse(ERROR_INVALID_PARAMETER);
    }
    member_of(data).removal_requested = true;
    return TRUE;
}

BOOL build_driver_list(HDEVINFO, SP_DEVINFO_DATA* data, DWORD type) {
    Member& member = member_of(data);
    const std::string path = member.params.DriverPath;
    if ((member.params.Flags & DI_ENUMSINGLEINF) != 0) {
        member.drivers = drivers_of(kInfFolder + path);
    } else if (type == SPDIT_COMPATDRIVER && _stricmp((path + '\\').c_str(), kInfFolder) == 0) {
        member.drivers = staged_drivers(member.device);
    }
    member.driver_type = type;
    return TRUE;
}

BOOL destroy_driver_list(HDEVINFO, SP_DEVINFO_DATA* data, DWORD type) {
    Member& member = member_of(data);
    if (type == member.driver_type) {
        member.drivers.clear();
        member.driver_type = SPDIT_NODRIVER;
    }
    return TRUE;
}

BOOL enum_drivers(HDEVINFO, SP_DEVINFO_DATA* data, DWORD type, DWORD index,
                  SP_DRVINFO_DATA_A* info) {
    const Member& member = member_of(data);
    if (info->cbSize != sizeof(*info)) {
        return refuse(ERROR_INVALID_USER_BUFFER);
    }
    if (type != member.driver_type || index >= member.drivers.size()) {
        return refuse(ERROR_NO_MORE_ITEMS);
    }
    const Driver& driver = member.drivers[index];
    info->Reserved = reinterpret_cast<ULONG_PTR>(&driver);
    info->DriverVersion = driver.version;
    fill(info->MfgName, driver.manufacturer);
    fill(info->ProviderName, driver.provider);
    return TRUE;
}

// The fixed part is filled even when the ids behind it do not fit.
BOOL get_driver_detail(HDEVINFO, SP_DEVINFO_DATA*, SP_DRVINFO_DATA_A* info,
                       SP_DRVINFO_DETAIL_DATA_A* detail, DWORD size, DWORD*) {
    if (detail->cbSize != sizeof(*detail) || size < sizeof(*detail)) {
        return refuse(ERROR_INVALID_USER_BUFFER);
    }
    const Driver& driver = *reinterpret_cast<const Driver*>(info->Reserved);
    fill(detail->InfFileName, driver.inf_path);
    fill(detail->SectionName, driver.section);
    fill(detail->DrvDescription, driver.description);
    return refuse(ERROR_INSUFFICIENT_BUFFER);
}

BOOL copy_oem_inf(const char* inf_path, const char*, DWORD, DWORD, char* stored_path, DWORD size,
                  DWORD* needed, char**) {
    if (!exists(inf_path)) {
        return refuse(ERROR_FILE_NOT_FOUND);
    }
    return hand_out(kInfFolder + stage_package(read_file(inf_path)) + '\0', stored_path, size,
                    needed);
}

}  // namespace

// ---- What needs the tree.

class DeviceTree::Doubles {
public:
    explicit Doubles(DeviceTree& tree) : tree_(tree) {}
    ~Doubles() { EXPECT_EQ(lists_.size(), 0U) << "device lists were left open"; }

private:
    HDEVINFO open_list(const GUID* guid, const char*, HWND, DWORD flags) {
        Members& members = lists_.emplace_back();
        for (FakeDevice& device : tree_.devices) {
            if (is_listed(device, guid, flags)) {
                members.push_back({device});
            }
        }
        return &members;
    }

    BOOL close_list(HDEVINFO list) {
        for (const Member& member : members_of(list)) {
            EXPECT_EQ(member.driver_type, DWORD{SPDIT_NODRIVER}) << "a driver list was left open";
        }
        lists_.remove_if([&](const Members& members) { return &members == list; });
        return TRUE;
    }

    BOOL enum_devices(HDEVINFO list, DWORD index, SP_DEVINFO_DATA* data) {
        if (data->cbSize != sizeof(*data)) {
            return refuse(ERROR_INVALID_USER_BUFFER);
        }
        if (index >= members_of(list).size()) {
            return refuse(ERROR_NO_MORE_ITEMS);
        }
        Member& member = members_of(list)[index];
        data->ClassGuid = member.device.setup_class;
        data->DevInst = tree_.instance_of(member.device);
        data->Reserved = reinterpret_cast<ULONG_PTR>(&member);
        return TRUE;
    }

    // Empty when the device lacks it.
    [[nodiscard]] std::string property_of(const FakeDevice& device, DWORD property) const {
        if (property == SPDRP_CONFIGFLAGS && device.config_flags) {
            return {reinterpret_cast<const char*>(&*device.config_flags), sizeof(DWORD)};
        }
        std::string data;
        if (property == SPDRP_HARDWAREID) {
            for (const std::string& id : device.hardware_ids) {
                data += id + '\0';
            }
        } else if (property == SPDRP_MFG) {
            data = get_string(tree_.driver_key(device), "Mfg").value_or("");
        }
        return data.empty() ? data : data + '\0';
    }

    BOOL get_property(HDEVINFO, SP_DEVINFO_DATA* data, DWORD property, DWORD*, BYTE* buffer,
                      DWORD size, DWORD* needed) {
        const std::string value = property_of(member_of(data).device, property);
        return value.empty() ? refuse(ERROR_INVALID_DATA) : hand_out(value, buffer, size, needed);
    }

    HKEY open_device_key(HDEVINFO, SP_DEVINFO_DATA* data, DWORD, DWORD, DWORD type, REGSAM access) {
        const std::string path = tree_.driver_key(member_of(data).device);
        HKEY key = nullptr;
        if (type != DIREG_DRV ||
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) != ERROR_SUCCESS) {
            SetLastError(ERROR_KEY_DOES_NOT_EXIST);
            return static_cast<HKEY>(INVALID_HANDLE_VALUE);
        }
        return key;
    }

    BOOL call_class_installer(DI_FUNCTION function, HDEVINFO, SP_DEVINFO_DATA* data) {
        Member& member = member_of(data);
        if (function != DIF_REMOVE || !member.removal_requested) {
            return refuse(ERROR_INVALID_PARAMETER);
        }
        delete_key(tree_.driver_key(member.device));
        member.device.known = false;
        member.device.driver.clear();
        member.params.Flags |= member.device.busy ? DI_NEEDREBOOT : 0;
        return TRUE;
    }

    BOOL update_driver(HWND, const char* id, const char* inf_path, DWORD, BOOL* restart) {
        if (!exists(inf_path)) {
            return refuse(ERROR_FILE_NOT_FOUND);
        }
        DWORD outcome = ERROR_NO_SUCH_DEVINST;
        for (FakeDevice& device : tree_.devices) {
            if (!is_live(device) || !has_id(device, id)) {
                continue;
            }
            if (offered_version(device, inf_path) >
                offered_version(device, kInfFolder + device.driver)) {
                tree_.install(device, stage_package(read_file(inf_path)));
                *restart |= device.busy;
                outcome = ERROR_SUCCESS;
            } else if (outcome != ERROR_SUCCESS) {
                outcome = ERROR_NO_MORE_ITEMS;
            }
        }
        return outcome == ERROR_SUCCESS || refuse(outcome);
    }

    BOOL uninstall_oem_inf(const char* name, DWORD flags, void*) {
        if (std::ranges::count(staged_packages(), name) == 0) {
            return refuse(ERROR_NOT_AN_INSTALLED_OEM_INF);
        }
        if ((flags & SUOI_FORCEDELETE) == 0 &&
            std::ranges::count(tree_.devices, name, &FakeDevice::driver) != 0) {
            return refuse(ERROR_INF_IN_USE_BY_DEVICES);
        }
        unstage_package(name);
        return TRUE;
    }

    CONFIGRET get_status(ULONG* status, ULONG* problem, DEVINST instance, ULONG) {
        const FakeDevice& device = tree_.devices.at(instance - 1);
        if (!is_live(device)) {
            return CR_NO_SUCH_DEVINST;
        }
        *status = device.problem != 0 ? DN_HAS_PROBLEM : DN_STARTED;
        *problem = device.problem;
        return CR_SUCCESS;
    }

    CONFIGRET reenumerate(DEVINST instance, ULONG) {
        tree_.reenumerated.push_back(&tree_.devices.at(instance - 1));
        tree_.enumerate();
        return CR_SUCCESS;
    }

    DWORD wait_for_installs(DWORD milliseconds) {
        tree_.pending_milliseconds -= std::min(milliseconds, tree_.pending_milliseconds);
        return tree_.pending_milliseconds != 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
    }

    template <class Function>
    std::function<Function> own(Function Doubles::*method) {
        return std::bind_front(method, this);
    }

    DeviceTree& tree_;
    std::list<Members> lists_;

    REPLACED(SetupDiGetClassDevsA) open_list_{own(&Doubles::open_list)};
    REPLACED(SetupDiDestroyDeviceInfoList) close_list_{own(&Doubles::close_list)};
    REPLACED(SetupDiEnumDeviceInfo) enum_devices_{own(&Doubles::enum_devices)};
    REPLACED(SetupDiEnumDeviceInterfaces) enum_interfaces_{enum_interfaces};
    REPLACED(SetupDiGetDeviceInterfaceDetailA) get_interface_detail_{get_interface_detail};
    REPLACED(SetupDiGetDeviceRegistryPropertyA) get_property_{own(&Doubles::get_property)};
    REPLACED(SetupDiSetDeviceRegistryPropertyA) set_property_{set_property};
    REPLACED(SetupDiOpenDevRegKey) open_device_key_{own(&Doubles::open_device_key)};
    REPLACED(SetupDiGetDeviceInstallParamsA) get_install_params_{get_install_params};
    REPLACED(SetupDiSetDeviceInstallParamsA) set_install_params_{set_install_params};
    REPLACED(SetupDiSetClassInstallParamsA) set_class_params_{set_class_params};
    REPLACED(SetupDiCallClassInstaller) call_class_installer_{own(&Doubles::call_class_installer)};
    REPLACED(SetupDiBuildDriverInfoList) build_driver_list_{build_driver_list};
    REPLACED(SetupDiDestroyDriverInfoList) destroy_driver_list_{destroy_driver_list};
    REPLACED(SetupDiEnumDriverInfoA) enum_drivers_{enum_drivers};
    REPLACED(SetupDiGetDriverInfoDetailA) get_driver_detail_{get_driver_detail};
    REPLACED(SetupCopyOEMInfA) copy_oem_inf_{copy_oem_inf};
    REPLACED(SetupUninstallOEMInfA) uninstall_oem_inf_{own(&Doubles::uninstall_oem_inf)};
    REPLACED(UpdateDriverForPlugAndPlayDevicesA) update_driver_{own(&Doubles::update_driver)};
    REPLACED(CM_Get_DevNode_Status) get_status_{own(&Doubles::get_status)};
    REPLACED(CM_Reenumerate_DevNode) reenumerate_{own(&Doubles::reenumerate)};
    Replacement<"CMP_WaitNoPendingInstallEvents", DWORD(DWORD)> wait_for_installs_{
        own(&Doubles::wait_for_installs)};
};

DeviceTree::DeviceTree() : doubles_(std::make_unique<Doubles>(*this)) {}

// The next tree of the same test starts from nothing again.
DeviceTree::~DeviceTree() {
    for (const FakeDevice& device : devices) {
        delete_key(driver_key(device));
    }
    std::ranges::for_each(staged_packages(), unstage_package);
}

FakeDevice& DeviceTree::add(const FakeDevice& device) {
    return devices.emplace_back(device);
}

FakeDevice& DeviceTree::add(const FakeDevice& device, const InfText& package) {
    FakeDevice& added = add(device);
    install(added, stage_package(package.text()));
    added.problem = device.problem;
    added.config_flags = device.config_flags;
    return added;
}

void DeviceTree::enumerate() {
    for (FakeDevice& device : devices) {
        device.known |= device.present;
        const bool wants_driver =
            device.driver.empty() || (device.config_flags.value_or(0) & CONFIGFLAG_REINSTALL) != 0;
        const std::vector<Driver> drivers = staged_drivers(device);
        if (device.present && wants_driver && !drivers.empty()) {
            const Driver best = std::ranges::max(drivers, {}, &Driver::version);
            install(device, best.inf_path.substr(std::strlen(kInfFolder)));
        }
    }
}

std::string DeviceTree::driver_key(const FakeDevice& device) const {
    return "System\\CurrentControlSet\\Control\\Class\\Fake\\" +
           std::to_string(instance_of(device));
}

DWORD DeviceTree::instance_of(const FakeDevice& device) const {
    const auto found =
        std::ranges::find(devices, &device, [](const FakeDevice& known) { return &known; });
    return static_cast<DWORD>(found - devices.begin() + 1);
}

void DeviceTree::install(FakeDevice& device, const std::string& package) {
    const Driver driver = drivers_of(kInfFolder + package).at(0);
    const std::string key = driver_key(device);
    set_string(key, "InfPath", package);
    set_string(key, "InfSection", driver.section);
    set_string(key, "ProviderName", driver.provider);
    set_string(key, "DriverDesc", driver.description);
    set_string(key, "Mfg", driver.manufacturer);
    device.driver = package;
    device.problem = 0;
    device.config_flags = 0;
}

}  // namespace test
