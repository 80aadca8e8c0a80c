#include "drivers/pnp/driver_search.h"

#include <regstr.h>

#include <cstring>
#include <optional>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/registry/registry.h"
#include "cvwcommon/text.h"
#include "drivers/pnp/hardware_ids.h"
#include "drivers/pnp/setup_api.h"

namespace quords {
namespace {

// SetupAPI knows a record's form by its size, and only this form has the driver's version.
static_assert(sizeof(SP_DRVINFO_DATA_A) == 800 && sizeof(SP_DRVINFO_DETAIL_DATA_A) == 808);

constexpr std::size_t kDriverTextSize = 512;

// From this version on the USB driver no longer carries the version of its package.
constexpr std::uint32_t kFirstSeparatelyVersioned = package_version(7, 92);

// What tells a device's current driver from the others in a driver list.
struct DriverIdentity {
    std::string inf_name;
    std::string provider;
    std::string section;
    std::string description;
    std::string manufacturer;
};

// Passes the outcome of a call on, and logs a failure.
bool checked(bool succeeded, const Located<const char*>& function) {
    if (!succeeded) {
        qzks_Log({Level::Always, function.where}, "%s failed with error  %d", function.value,
                 GetLastError());
    }
    return succeeded;
}

// A text field that may be filled to its last byte.
template <std::size_t kSize>
std::string_view field_text(const char (&field)[kSize]) {
    return {field, strnlen(field, kSize)};
}

bool read_driver_text(HKEY key, const char* name, std::size_t size, std::string& text) {
    const std::optional<RegValue> value = read_value(key, name);
    if (!value) {
        return false;
    }
    text = value->text();
    return registry_ok(text.size() < size ? ERROR_SUCCESS : ERROR_MORE_DATA) &&
           value->type == REG_SZ;
}

bool read_driver_key(const DeviceList& list, Device& device, DriverIdentity& current) {
    const kvl::RegKey key(setup_api.SetupDiOpenDevRegKey(list.get(), &device, DICS_FLAG_GLOBAL, 0,
                                                         DIREG_DRV, KEY_READ));
    if (!checked(static_cast<bool>(key), "pSetupDiOpenDevRegKey")) {
        return false;
    }
    SetLastError(ERROR_SUCCESS);  // What is logged for a value of the wrong type.
    return checked(
        read_driver_text(key.get(), "InfPath", kPathSize, current.inf_name) &&
            read_driver_text(key.get(), "ProviderName", kDriverTextSize, current.provider) &&
            read_driver_text(key.get(), "InfSection", kDriverTextSize, current.section) &&
            read_driver_text(key.get(), "DriverDesc", kDriverTextSize, current.description),
        "RegQueryValueEx");
}

bool read_manufacturer(const DeviceList& list, Device& device, DriverIdentity& current) {
    char manufacturer[kDriverTextSize]{};
    if (!checked(list.read_property(device, SPDRP_MFG, manufacturer, sizeof(manufacturer)),
                 "SetupDiGetDeviceRegistryProperty")) {
        return false;
    }
    current.manufacturer = field_text(manufacturer);
    return true;
}

// Learns the device's current driver, and tells SetupAPI where to look for drivers.
std::optional<DriverIdentity> prepare_search(const DeviceList& list, Device& device,
                                             InfSearch search) {
    SP_DEVINSTALL_PARAMS_A params{.cbSize = sizeof(params)};
    DriverIdentity current;
    if (!checked(setup_api.SetupDiGetDeviceInstallParamsA(list.get(), &device, &params),
                 "pSetupDiGetDeviceInstallParams") ||
        !read_driver_key(list, device, current) || !read_manufacturer(list, device, current)) {
        return std::nullopt;
    }
    params.FlagsEx |= DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    if (search == InfSearch::CurrentInf) {
        params.Flags |= DI_ENUMSINGLEINF;
        qzks_StrCopyBounded(params.DriverPath, current.inf_name);
    } else {
        qzks_StrCopyBounded(params.DriverPath, windows_path("Inf"));
    }
    if (!checked(setup_api.SetupDiSetDeviceInstallParamsA(list.get(), &device, &params),
                 "pSetupDiSetDeviceInstallParams")) {
        return std::nullopt;
    }
    return current;
}

// The record's fixed part, which is filled even when the ids behind it do not fit.
std::optional<SP_DRVINFO_DETAIL_DATA_A> driver_detail(const DeviceList& list, Device& device,
                                                      SP_DRVINFO_DATA_A& driver) {
    SP_DRVINFO_DETAIL_DATA_A detail{.cbSize = sizeof(detail)};
    if (!setup_api.SetupDiGetDriverInfoDetailA(list.get(), &device, &driver, &detail,
                                               sizeof(detail), nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return std::nullopt;
    }
    return detail;
}

bool collect_infs(const DeviceList& list, Device& device, DWORD driver_type,
                  const DriverIdentity& current, SP_DRVINFO_DATA_A& driver, OemInfList& infs) {
    bool found = false;
    DWORD index = 0;
    while (!infs.is_full() &&
           setup_api.SetupDiEnumDriverInfoA(list.get(), &device, driver_type, index++, &driver)) {
        if (field_text(driver.MfgName) != current.manufacturer ||
            field_text(driver.ProviderName) != current.provider) {
            continue;
        }
        if (const auto detail = driver_detail(list, device, driver)) {
            infs.paths.emplace_back(field_text(detail->InfFileName));
            infs.driver_version = driver.DriverVersion;
            found |= !infs.is_full() && field_text(detail->SectionName) == current.section &&
                     field_text(detail->DrvDescription) == current.description;
        }
    }
    return found;
}

bool is_installed(const DeviceList& list, Device& device) {
    DWORD flags = 0;
    if (!list.read_config_flags(device, flags)) {
        qzks_Log(Level::Always, "error get config flags %d", GetLastError());
        return false;
    }
    if ((flags & (CONFIGFLAG_REMOVED | CONFIGFLAG_FAILEDINSTALL)) != 0) {
        qzks_Log(Level::Verbose, "devnode removed or failedinstall");
        return false;
    }
    qzks_Log(Level::Verbose, "config flags %x", flags);
    return true;
}

Status report_unreadable(const HardwareIds& ids) {
    if (ids.ran_out_of_memory()) {
        qzks_Log(Level::Always, "allocating %d bytes failed", ids.size());
    } else {
        qzks_Log(Level::Always, "unknown failure for SetupDiGetDeviceRegistryProperty %d ",
                 ids.error());
    }
    return ids.report_failure();
}

Walk search_device(const DeviceList& list, Device& device, OemInfList& infs, InfSearch search) {
    SP_DRVINFO_DATA_A driver{.cbSize = sizeof(driver)};
    if (!FindCurrentDriver(list, device, driver, infs, search)) {
        qzks_Log(Level::Always, "FindCurrentDriver failed with error %x", GetLastError());
        return Walk::Continue;
    }
    qzks_Log(Level::Always, "found %d oem inf files", infs.paths.size());
    for (const std::string& path : infs.paths) {
        qzks_Log(Level::Always, "found file %s ", path);
    }
    return Walk::Stop;
}

Status search_devices(const DeviceList& list, OemInfList& infs, std::string_view hardware_id,
                      InfSearch search) {
    std::vector<Device> devices;
    if (!list.members(devices)) {
        qzks_Log(Level::Always, "SetupDiEnumDeviceInfo failed with error %d", GetLastError());
        return fail(Error::SetupApi, "SetupDiEnumDeviceInfo", GetLastError());
    }
    for (Device& device : devices) {
        if (!is_installed(list, device)) {
            continue;
        }
        const HardwareIds ids(list, device);
        if (!ids) {
            return report_unreadable(ids);
        }
        if (const auto id = ids.find(hardware_id, LetterCase::Ignore)) {
            qzks_Log(Level::Always, "HwId %s and p %s", hardware_id, *id);
            if (search_device(list, device, infs, search) == Walk::Stop) {
                break;
            }
        }
    }
    return Status::Success;
}

}  // namespace

bool FindCurrentDriver(const DeviceList& list, Device& device, SP_DRVINFO_DATA_A& driver,
                       OemInfList& infs, InfSearch search) {
    if (LoadSetupApi(setup_api) != Status::Success) {
        return false;
    }
    const DWORD type = search == InfSearch::CurrentInf ? SPDIT_CLASSDRIVER : SPDIT_COMPATDRIVER;
    const std::optional<DriverIdentity> current = prepare_search(list, device, search);
    if (!current || !checked(setup_api.SetupDiBuildDriverInfoList(list.get(), &device, type),
                             "SetupDiBuildDriverInfoList")) {
        return false;
    }
    const kvl::ScopeGuard destroy_driver_list(
        [&] { setup_api.SetupDiDestroyDriverInfoList(list.get(), &device, type); });
    return collect_infs(list, device, type, *current, driver, infs);
}

Status FindDeviceOemInfs(OemInfList& infs, std::string_view hardware_id, InfSearch search) {
    if (LoadSetupApi(setup_api) != Status::Success) {
        return Status::Failure;
    }
    const DeviceList list(setup_api, nullptr, DIGCF_ALLCLASSES);
    if (!list) {
        qzks_Log(Level::Always, "SetupDiGetClassDev failed with error %x", GetLastError());
        return fail(Error::SetupApi, "SetupDiGetClassDevs", GetLastError());
    }
    return search_devices(list, infs, hardware_id, search);
}

Status qzks_GetDriverPackageVersion(std::uint32_t& version) {
    if (qzks_MatchOsMask(OsClass::Win98OrMe)) {
        return Status::Success;
    }
    OemInfList infs;
    const Status status = FindDeviceOemInfs(infs, kUsbKeyHardwareId, InfSearch::CurrentInf);
    version = static_cast<std::uint32_t>(infs.driver_version >> 32);
    if (infs.paths.empty() || version >= kFirstSeparatelyVersioned) {
        version = qzks_RegReadVersion(kSoftwareKey, kInstallerSubkey, kDriverPackageVersionValue);
    }
    return status;
}

}  // namespace quords
