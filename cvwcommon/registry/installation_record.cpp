#include "cvwcommon/registry/installation_record.h"

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/registry.h"
#include "cvwcommon/text.h"

namespace quords {

std::uint32_t qzks_GetInstCount() {
    std::uint32_t count = 0;
    always_success(qzks_RegReadDword(kSoftwareKey, kInstallerSubkey, kInstallCountValue, count));
    return count;
}

Status qzks_SetInstCount(std::uint32_t count) {
    return qzks_RegSetDword(kSoftwareKey, kInstallerSubkey, kInstallCountValue, count);
}

std::uint32_t registered_version() {
    return qzks_RegReadVersion(kSoftwareKey, kInstallerSubkey, kVersionValue);
}

bool qzks_IsNewerInstalled() {
    const std::uint32_t installed = registered_version();
    if (installed <= kPackageVersion) {
        qzks_Log(Level::Verbose, "installed version %x <= own version %x", installed,
                 kPackageVersion);
    }
    return installed > kPackageVersion;
}

bool qzks_ReadInstallerVersions(std::span<char> version, std::span<char> driver_package_version) {
    const kvl::RegKey key = open_key(HKEY_LOCAL_MACHINE, kInstallerKey, KEY_READ);
    const auto text_of = [&key](const char* name) {
        const auto value = key ? read_value(key.get(), name) : std::nullopt;
        return value ? value->text() : std::string();
    };
    qzks_StrCopyBounded(version, text_of(kVersionValue));
    qzks_StrCopyBounded(driver_package_version, text_of(kDriverPackageVersionValue));
    return static_cast<bool>(key);
}

}  // namespace quords
