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
#include <tuple>

#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/replace.h"
#include "tests/support/virtual_clock.h"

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

// 0 for the device's first id, the most specific one; the count of its ids when it lacks this one.
std::size_t place_of(const FakeDevice& device, const std::string& id) {
    const auto is_it = [&](const std::string& own) {
        return _stricmp(own.c_str(), id.c_str()) == 0;
    };
    return static_cast<std::size_t>(std::ranges::find_if(device.hardware_ids, is_it) -
                                    device.hardware_ids.begin());
}

bool has_id(const FakeDevice& device, const std::string& id) {
    return place_of(device, id) < device.hardware_ids.size();
}

// How Windows ranks drivers for a device: the one whose id matches the more specific of the
// device's ids wins; between equal matches the later date of DriverVer, and then its higher
// version.
bool is_better(const FakeDevice& device, const Driver& driver, const Driver& other) {
    return std::tuple(place_of(device, other.hardware_id), driver.date, driver.version) >
           std::tuple(place_of(device, driver.hardware_id), other.date, other.version);
}

std::optional<Driver> best_driver(const FakeDevice& device, std::vector<Driver> drivers) {
    std::erase_if(drivers,
                  [&](const Driver& driver) { return !has_id(device, driver.hardware_id); });
    if (drivers.empty()) {
        return std::nullopt;
    }
    return *std::ranges::max_element(drivers, [&](const Driver& one, const Driver& other) {
        return is_better(device, other, one);
    });
}

std::optional<Driver> current_driver(const FakeDevice& device) {
    return device.driver.empty() ? std::nullopt
                                 : best_driver(device, drivers_of(kInfFolder + device.driver));
}

std::vector<Driver> staged_drivers() {
    std::vector<Driver> drivers;
    for (const std::string& name : staged_packages()) {
        std::ranges::copy(drivers_of(kInfFolder + name), std::back_inserter(drivers));
    }
    return drivers;
}

// The drivers in the store but those of the same INF, whichever catalogue came with it.
std::vector<Driver> rivals_of(const std::string& inf_text) {
    std::vector<Driver> drivers;
    for (const std::string& name : staged_packages()) {
        if (read_file(kInfFolder + name) != inf_text) {
            std::ranges::copy(drivers_of(kInfFolder + name), std::back_inserter(drivers));
        }
    }
    return drivers;
}

bool is_vista_or_later() {
    OSVERSIONINFOA version{.dwOSVersionInfoSize = sizeof(version)};
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion >= 6;
}

// Puts a package into the store, as SetupCopyOEMInf does and an update through an INF too. From
// Vista on Windows takes a package only together with the catalogue that its CatalogFile= names,
// from the INF's own folder; without that line the package counts as unsigned, and is refused.
// Windows also checks that the catalogue is signed and covers the INF; this store looks only for
// the file, which is all that the stand-in catalogue of the sample gives. The same INF with another
// catalogue is another package, which gets a name of its own.
std::optional<std::string> import_package(const std::string& inf_path) {
    if (!exists(inf_path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    const std::string catalog = catalog_of(inf_path);
    const std::string catalog_path = inf_path.substr(0, inf_path.rfind('\\') + 1) + catalog;
    const bool has_catalog = !catalog.empty() && exists(catalog_path);
    if (is_vista_or_later() && !has_catalog) {
        SetLastError(catalog.empty() ? ERROR_NO_CATALOG_FOR_OEM_INF : ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    return stage_package(read_file(inf_path), has_catalog ? read_file(catalog_path) : "");
}

// Whether a moment in ticks has come.
bool has_come(DWORD moment, DWORD now) {
    return static_cast<LONG>(now - moment) >= 0;
}

bool is_live(const FakeDevice& device) {
    return device.known && device.present;
}

bool is_listed(const FakeDevice& device, const GUID* guid, DWORD flags) {
    if (!device.known || ((flags & DIGCF_PRESENT) != 0 && !device.present)) {
        return false;
    }
    // Only a driver that started has made its interfaces active; one that failed,
    // CM_PROB_FAILED_START or CM_PROB_UNSIGNED_DRIVER say, shows none.
    if ((flags & DIGCF_DEVICEINTERFACE) != 0) {
        return !device.driver.empty() && device.problem == 0 &&
               std::ranges::count(device.interfaces, *guid) != 0;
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

// The one INF that DriverPath names, or those of the folder it names: the INF folder by default.
std::vector<Driver> searched_drivers(const SP_DEVINSTALL_PARAMS_A& params) {
    const std::string path = params.DriverPath;
    if ((params.Flags & DI_ENUMSINGLEINF) != 0) {
        return drivers_of(path.find('\\') == std::string::npos ? kInfFolder + path : path);
    }
    if (path.empty() || _stricmp((path + '\\').c_str(), kInfFolder) == 0) {
        return staged_drivers();
    }
    return {};
}

// A list of class drivers holds each driver of the INFs of the device's setup class, whatever ids
// it names; a list of compatible drivers those that name one of the device's ids, of any class.
BOOL build_driver_list(HDEVINFO, SP_DEVINFO_DATA* data, DWORD type) {
    Member& member = member_of(data);
    if (type != SPDIT_CLASSDRIVER && type != SPDIT_COMPATDRIVER) {
        return refuse(ERROR_INVALID_PARAMETER);
    }
    member.drivers = searched_drivers(member.params);
    std::erase_if(member.drivers, [&](const Driver& driver) {
        return type == SPDIT_CLASSDRIVER ? driver.setup_class != member.device.setup_class
                                         : !has_id(member.device, driver.hardware_id);
    });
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
    const SYSTEMTIME date{.wYear = static_cast<WORD>(driver.date / 10000),
                          .wMonth = static_cast<WORD>(driver.date / 100 % 100),
                          .wDay = static_cast<WORD>(driver.date % 100)};
    SystemTimeToFileTime(&date, &info->DriverDate);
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

// The product asks for no copy style, so this models none: a style that Microsoft documents fails
// the test, and any other bit is refused as Windows refuses it.
BOOL copy_oem_inf(const char* inf_path, const char*, DWORD media_type, DWORD style,
                  char* stored_path, DWORD size, DWORD* needed, char** name_part) {
    constexpr DWORD kDocumentedStyles = SP_COPY_DELETESOURCE | SP_COPY_REPLACEONLY |
                                        SP_COPY_NOOVERWRITE | SP_COPY_OEMINF_CATALOG_ONLY;
    EXPECT_EQ(style & kDocumentedStyles, 0U) << "a copy style that this double does not model";
    if ((style & ~kDocumentedStyles) != 0) {
        return refuse(ERROR_INVALID_FLAGS);
    }
    if (media_type >= SPOST_MAX) {
        return refuse(ERROR_INVALID_PARAMETER);
    }
    const std::optional<std::string> name = import_package(inf_path);
    if (!name) {
        return FALSE;
    }
    const std::string path = kInfFolder + *name + '\0';
    if (stored_path == nullptr) {  // The caller needs no name.
        return hand_out(path, nullptr, 0, needed) || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    }
    if (!hand_out(path, stored_path, size, needed)) {
        return FALSE;
    }
    if (name_part != nullptr) {
        *name_part = stored_path + std::strlen(kInfFolder);
    }
    return TRUE;
}

}  // namespace

// ---- What needs the tree.

class DeviceTree::Doubles {
public:
    explicit Doubles(DeviceTree& tree) : tree_(tree) {}
    ~Doubles() { EXPECT_EQ(lists_.size(), 0U) << "device lists were left open"; }

private:
    HDEVINFO open_list(const GUID* guid, const char*, HWND, DWORD flags) {
        tree_.finish_due_installs();
        Members& members = lists_.emplace_back();
        for (FakeDevice& device : tree_.devices) {
            if (is_listed(device, guid, flags)) {
                members.push_back({device});
            }
        }
        return &members;
    }

    // A list that is not open, closed twice say, is an invalid handle. A closed list's memory
    // stays until the tree ends, so that no later list takes its address.
    BOOL close_list(HDEVINFO list) {
        const auto open =
            std::ranges::find_if(lists_, [&](const Members& members) { return &members == list; });
        if (open == lists_.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        for (const Member& member : *open) {
            EXPECT_EQ(member.driver_type, DWORD{SPDIT_NODRIVER}) << "a driver list was left open";
        }
        closed_lists_.splice(closed_lists_.end(), lists_, open);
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

    // Without INSTALLFLAG_FORCE a device takes the INF's driver only when that ranks above the one
    // it has and above every other driver in the store; ERROR_NO_MORE_ITEMS says that no device
    // did, and those devices keep the drivers that they have.
    BOOL update_driver(HWND, const char* id, const char* inf_path, DWORD flags, BOOL* restart) {
        if ((flags & ~DWORD{INSTALLFLAG_BITS}) != 0) {
            return refuse(ERROR_INVALID_FLAGS);
        }
        if (!exists(inf_path)) {
            return refuse(ERROR_FILE_NOT_FOUND);
        }
        tree_.finish_due_installs();
        const std::vector<Driver> offered = drivers_of(inf_path);
        const std::vector<Driver> rivals = rivals_of(read_file(inf_path));
        DWORD outcome = ERROR_NO_SUCH_DEVINST;
        bool needs_restart = false;
        for (FakeDevice& device : tree_.devices) {
            if (!is_live(device) || !has_id(device, id)) {
                continue;
            }
            const std::optional<Driver> driver = best_driver(device, offered);
            const std::optional<Driver> current = current_driver(device);
            const std::optional<Driver> rival = best_driver(device, rivals);
            const auto beats = [&](const std::optional<Driver>& other) {
                return !other || is_better(device, *driver, *other);
            };
            if (!driver ||
                ((flags & INSTALLFLAG_FORCE) == 0 && !(beats(current) && beats(rival)))) {
                outcome = outcome == ERROR_SUCCESS ? outcome : ERROR_NO_MORE_ITEMS;
                continue;
            }
            const std::optional<std::string> name = import_package(inf_path);
            if (!name) {
                return FALSE;
            }
            Driver stored = *driver;
            stored.inf_path = kInfFolder + *name;
            tree_.install(device, stored);
            needs_restart |= device.busy;
            outcome = ERROR_SUCCESS;
        }
        if (restart != nullptr) {
            *restart = needs_restart ? TRUE : FALSE;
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

    [[nodiscard]] bool is_instance(DEVINST instance) const {
        return instance != 0 && instance <= tree_.devices.size();
    }

    // A device that Windows could not give a driver has failed its installation.
    CONFIGRET get_status(ULONG* status, ULONG* problem, DEVINST instance, ULONG flags) {
        if (flags != 0) {
            return CR_INVALID_FLAG;
        }
        if (status == nullptr || problem == nullptr) {
            return CR_INVALID_POINTER;
        }
        if (!is_instance(instance)) {
            return CR_INVALID_DEVNODE;
        }
        tree_.finish_due_installs();
        const FakeDevice& device = tree_.devices[instance - 1];
        if (!is_live(device)) {
            return CR_NO_SUCH_DEVINST;
        }
        *problem = device.driver.empty() ? ULONG{CM_PROB_FAILED_INSTALL} : device.problem;
        *status = *problem != 0 ? DN_HAS_PROBLEM : DN_DRIVER_LOADED | DN_STARTED;
        return CR_SUCCESS;
    }

    // The call returns once the devices are enumerated, even when synchronous; Windows installs
    // those that it found afterwards, as CMP_WaitNoPendingInstallEvents can tell.
    CONFIGRET reenumerate(DEVINST instance, ULONG flags) {
        if ((flags & ~DWORD{CM_REENUMERATE_BITS}) != 0) {
            return CR_INVALID_FLAG;
        }
        if (!is_instance(instance)) {
            return CR_INVALID_DEVNODE;
        }
        const FakeDevice& device = tree_.devices[instance - 1];
        tree_.reenumerated.push_back(&device);
        tree_.start_installs(tree_.install_milliseconds, &device,
                             (flags & CM_REENUMERATE_RETRY_INSTALLATION) != 0);
        tree_.finish_due_installs();
        return CR_SUCCESS;
    }

    // Takes as long as the pending installations still need, but no longer than asked.
    DWORD wait_for_installs(DWORD milliseconds) {
        tree_.finish_due_installs();
        const DWORD pending = tree_.pending_milliseconds();
        if (pending != 0 && milliseconds != 0) {
            if (!VirtualClock::in_force()) {
                ADD_FAILURE() << "a wait for device installations needs a virtual clock";
                return WAIT_TIMEOUT;
            }
            Sleep(std::min(milliseconds, pending));
            tree_.finish_due_installs();
        }
        return tree_.pending_milliseconds() != 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
    }

    template <class Function>
    std::function<Function> own(Function Doubles::*method) {
        return std::bind_front(method, this);
    }

    DeviceTree& tree_;
    std::list<Members> lists_;
    std::list<Members> closed_lists_;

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
    FakeDevice& added = devices.emplace_back(device);
    if (is_live(added)) {
        configured_.push_back(&added);
    }
    return added;
}

FakeDevice& DeviceTree::add(const FakeDevice& device, const InfText& package) {
    FakeDevice& added = add(device);
    install(added,
            best_driver(added, drivers_of(kInfFolder + stage_package(package.text()))).value());
    added.problem = device.problem;
    added.config_flags = device.config_flags;
    return added;
}

void DeviceTree::enumerate() {
    start_installs(0, nullptr, false);
    finish_due_installs();
}

void DeviceTree::stay_busy(DWORD milliseconds) {
    busy_until_ = VirtualClock::skipped_by_all() + milliseconds;
}

std::string DeviceTree::driver_key(const FakeDevice& device) const {
    return "System\\CurrentControlSet\\Control\\Class\\Fake\\" +
           std::to_string(instance_of(device));
}

void DeviceTree::start_installs(DWORD milliseconds, const FakeDevice* bus, bool retry) {
    const DWORD due = VirtualClock::skipped_by_all() + milliseconds;
    for (FakeDevice& device : devices) {
        if (bus != nullptr && !is_below(device, *bus)) {
            continue;
        }
        const auto configured = std::ranges::find(configured_, &device);
        const bool arrives = device.present && (!device.known || configured == configured_.end());
        device.known |= device.present;
        if (!device.present) {
            if (configured != configured_.end()) {
                configured_.erase(configured);
            }
            continue;
        }
        if (configured == configured_.end()) {
            configured_.push_back(&device);
        }
        const bool wants_driver =
            device.driver.empty() || (device.config_flags.value_or(0) & CONFIGFLAG_REINSTALL) != 0;
        const bool started = std::ranges::count(installing_, &device, &Installation::device) != 0;
        if (!(arrives || retry) || !wants_driver || started) {
            continue;
        }
        if (const std::optional<Driver> best = best_driver(device, staged_drivers())) {
            installing_.push_back({&device, *best, due});
        }
    }
}

bool DeviceTree::is_below(const FakeDevice& device, const FakeDevice& bus) {
    for (const FakeDevice* step = &device; step != nullptr; step = step->bus) {
        if (step == &bus) {
            return true;
        }
    }
    return false;
}

void DeviceTree::finish_due_installs() {
    const DWORD now = VirtualClock::skipped_by_all();
    const auto due = std::ranges::stable_partition(
        installing_,
        [&](const Installation& installation) { return !has_come(installation.due, now); });
    for (const Installation& installation : due) {
        install(*installation.device, installation.driver);
    }
    installing_.erase(due.begin(), due.end());
}

DWORD DeviceTree::pending_milliseconds() const {
    const DWORD now = VirtualClock::skipped_by_all();
    DWORD pending = 0;
    const auto wait_for = [&](DWORD moment) {
        if (!has_come(moment, now)) {
            pending = std::max(pending, moment - now);
        }
    };
    for (const Installation& installation : installing_) {
        wait_for(installation.due);
    }
    if (busy_until_) {
        wait_for(*busy_until_);
    }
    return pending;
}

DWORD DeviceTree::instance_of(const FakeDevice& device) const {
    const auto found =
        std::ranges::find(devices, &device, [](const FakeDevice& known) { return &known; });
    return static_cast<DWORD>(found - devices.begin() + 1);
}

void DeviceTree::install(FakeDevice& device, const Driver& driver) {
    const std::string package = driver.inf_path.substr(std::strlen(kInfFolder));
    const std::string key = driver_key(device);
    set_string(key, "InfPath", package);
    set_string(key, "InfSection", driver.section);
    set_string(key, "ProviderName", driver.provider);
    set_string(key, "DriverDesc", driver.description);
    set_string(key, "Mfg", driver.manufacturer);
    device.driver = package;
    device.setup_class = driver.setup_class;
    device.problem = 0;
    device.config_flags = 0;
}

}  // namespace test
