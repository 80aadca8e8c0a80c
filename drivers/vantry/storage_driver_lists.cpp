#include "drivers/vantry/storage_driver_lists.h"

#include <array>
#include <string>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/registry/registry.h"

namespace quords {
namespace {

struct ListedDriver {
    const char* list;
    const char* file;
    const char* version;
};

constexpr auto kListedDrivers = std::to_array<ListedDriver>({
    {kInclusionListSubkey, "iaStorA.sys", "13.1.0.1058"},
    {kInclusionListSubkey, "iaStorB.sys", "13.1.0.1058"},
    {kInclusionListSubkey, "iaStorV.sys", "8.6.2.1014"},
    {kBlacklistSubkey, "iaStorA.sys", "11.5.0.1207"},
    {kBlacklistSubkey, "iaStorB.sys", "4.0.0.1040"},
});

// Sets no error, because the record may hold the reason why the driver did not start.
bool write(const ListedDriver& driver) {
    const std::string path = std::string(kSoftwareKey) + '\\' + driver.list;
    const kvl::RegKey key = create_key(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WRITE);
    return key && write_string(key.get(), driver.file, driver.version);
}

}  // namespace

void write_storage_driver_lists() {
    failure_is_logged(
        qzks_RegDeleteKey("System", "CurrentControlSet\\services\\cvwvantry\\exclusion"));
    for (const ListedDriver& driver : kListedDrivers) {
        if (!write(driver)) {
            qzks_Log(Level::Verbose, "Warning: exclusion key could not be created\n");
        }
    }
}

}  // namespace quords
