#include "installer/engines/brenmoth_parameters.h"

#include <algorithm>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/registry.h"
#include "cvwcommon/restart_request.h"
#include "drivers/services/service_control.h"
#include "drivers/services/service_restart.h"

namespace quords {
namespace {

constexpr char kServiceKey[] = "System\\CurrentControlSet\\Services\\Brenmoth";
constexpr char kParametersSubkey[] = "Parameters";
constexpr char kParametersKey[] = "System\\CurrentControlSet\\Services\\Brenmoth\\Parameters";

// As the old package spells them, and as a message about them does.
constexpr char kOldKeyNt[] = "SYSTEM\\CurrentControlSet\\Services\\Brenmoth\\Parameters";
constexpr char kOldKey9x[] = "Software\\brenmoth";

constexpr char kOwnValue[] = "ZidoSpecial";
constexpr std::uint32_t kOwnSetting = 2;

Status store(std::uint32_t value) {
    switch (value) {
    case QUORDS_PARAMETER_SET:
        return qzks_RegSetDword(kServiceKey, kParametersSubkey, kOwnValue, kOwnSetting);
    case QUORDS_PARAMETER_CLEAR:
        return qzks_RegDeleteValue(kParametersKey, kOwnValue);
    default:
        return fail(Error::UnknownParameter);
    }
}

// Where the driver reads it.
Status store_parameter(std::uint32_t value) {
    if (bool running = false; qzks_IsServiceRunning(kBrenmothService, running) != Status::Success) {
        return fail(Error::DriverNotInstalled, "Brenmoth");
    }
    return store(value);
}

}  // namespace

Status set_brenmoth_parameter(std::uint32_t value) {
    if (qzks_IsWow64()) {
        return Status::Success;
    }
    const Status stored = store_parameter(value);
    return stored != Status::Success ? stored : qzks_RestartService(kBrenmothService);
}

void set_parameter_after_install() {
    if (!qzks_IsWow64() && store_parameter(QUORDS_PARAMETER_SET) == Status::Success &&
        qzks_RestartService(kBrenmothService) != Status::Success) {
        request_restart();
    }
}

Status qzks_HasOldBrenmothParams(bool& found) {
    const OsClass os = qzks_GetOsClass();
    // The context check has refused any other Windows already, with the error that says so.
    if (!is_any_of(os, OsClass::Win98OrMe | OsClass::NtFamily)) {
        return Status::Failure;
    }
    const char* const path = is_any_of(os, OsClass::NtFamily) ? kOldKeyNt : kOldKey9x;
    found = false;
    const kvl::RegKey key = open_key(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS);
    if (!key && GetLastError() == ERROR_FILE_NOT_FOUND) {
        return Status::Success;
    }
    const auto names = key ? value_names(key.get()) : std::nullopt;
    if (!names) {
        return fail(Error::Registry, path, GetLastError());
    }
    found = std::any_of(names->begin(), names->end(),
                        [](const std::string& name) { return name != kOwnValue; });
    return Status::Success;
}

}  // namespace quords
