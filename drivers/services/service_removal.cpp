#include "drivers/services/service_removal.h"

#include <algorithm>
#include <vector>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/product.h"
#include "cvwcommon/restart_request.h"
#include "cvwcommon/text.h"
#include "drivers/firewall.h"
#include "drivers/pnp/setup_api.h"
#include "drivers/services/service.h"
#include "drivers/services/service_control.h"
#include "drivers/services/service_errors.h"
#include "drivers/vantry/vantry_storage.h"
#include "drivers/vantry/vantry_trace.h"
#include "drivers/vantry/vantry_unload.h"

namespace quords {
namespace {

// A stop that another caller sent, a call that died midway included, can reach the service between
// the query and this request. Windows then refuses the request, but the service stops all the same.
bool stopped_by_another_request(Service& service) {
    const DWORD error = GetLastError();
    const bool overtaken =
        error == ERROR_SERVICE_NOT_ACTIVE || error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    if (overtaken && service.query() &&
        (service.is(SERVICE_STOP_PENDING) || service.is(SERVICE_STOPPED))) {
        return true;
    }
    SetLastError(error);
    return false;
}

// Success does not say that it stopped.
Status ask_to_stop(Service& service, const std::string& name) {
    if (!service.query()) {
        return fail(Error::CannotQueryService, name, GetLastError());
    }
    if (service.is(SERVICE_RUNNING) && !service.send_stop() &&
        !stopped_by_another_request(service)) {
        return fail(Error::CannotStopService, name, GetLastError());
    }
    if (!service.wait_for_stop()) {
        return fail(Error::CannotQueryService, name, GetLastError());
    }
    return Status::Success;
}

void remove_belongings(const std::string& name) {
    if (name == kLicenceManagerService) {
        failure_is_logged(qzks_DeleteFirewallRules());
    } else if (name == kVantryService) {
        stop_trace("StopTraceSession SUCCESS ");
        qzks_Log(Level::Verbose, "service stopped clean vantry");
        BumpVantryAutologgerStatus(name);
        CleanVantryStorage();
        qzks_Log(Level::Verbose, "clean main vantry");
        CleanMainVantry();
    }
}

Status stop_and_delete(const std::string& name, ServiceLeft& left) {
    Service service(name.c_str());
    left = ServiceLeft::Registered;
    if (!service.is_open()) {
        if (service.is_absent()) {
            left = ServiceLeft::Nothing;
            return Status::Success;
        }
        return fail_to_open(service, name);
    }
    if (ask_to_stop(service, name) != Status::Success) {
        // Windows refuses to stop it for as long as a service that needs it runs.
        if (GetLastError() == ERROR_DEPENDENT_SERVICES_RUNNING) {
            left = ServiceLeft::NeededByARunningService;
        }
        return Status::Failure;
    }
    Status status = Status::Success;
    if (!service.is(SERVICE_STOPPED)) {
        status = fail(Error::CannotStopService, name, GetLastError());
        request_restart();
    }
    remove_belongings(name);
    // A service that is marked already goes as this delete would make it go: with its last handle
    // once it has stopped, or else at the restart that was asked for.
    if (!service.remove() && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
        return fail(Error::CannotDeleteService, name, GetLastError());
    }
    left = ServiceLeft::Nothing;
    return status;
}

bool is_among(std::string_view name, std::span<const std::string> names) {
    return std::ranges::any_of(
        names, [&](const std::string& other) { return to_lower(other) == to_lower(name); });
}

// Windows lists the records first and their texts behind them, so the buffer is kept in records'
// alignment.
std::vector<ENUM_SERVICE_STATUSA> list_running_dependents(Service& service) {
    std::vector<ENUM_SERVICE_STATUSA> records(1);
    DWORD needed = 0;
    DWORD count = 0;
    while (!service.list_running_dependents(std::as_writable_bytes(std::span(records)), needed,
                                            count)) {
        if (GetLastError() != ERROR_MORE_DATA || needed <= records.size() * sizeof(records[0])) {
            qzks_LogWinError();
            return {};
        }
        records.resize(needed / sizeof(records[0]) + 1);
    }
    records.resize(count);
    return records;
}

}  // namespace

std::string running_foreign_dependent(const std::string& name, std::span<const std::string> ours) {
    Service service(name.c_str());
    if (!service.is_open()) {
        if (!service.is_absent()) {
            qzks_LogWinError();
        }
        return {};
    }
    // A stopped service takes no stop request, which is what a service that needs it would refuse.
    if (service.query() && service.is(SERVICE_STOPPED)) {
        return {};
    }
    for (const ENUM_SERVICE_STATUSA& dependent : list_running_dependents(service)) {
        if (!is_among(dependent.lpServiceName, ours)) {
            return dependent.lpServiceName;
        }
    }
    return {};
}

Status UnInstallService(const std::string& name) {
    ServiceLeft unused = ServiceLeft::Nothing;
    return UnInstallService(name, unused);
}

Status UnInstallService(const std::string& name, ServiceLeft& left) {
    qzks_Log(Level::Always, "UnInstallService %s.", name);
    left = ServiceLeft::Registered;
    if (const Status loaded = LoadServiceApi(service_api); loaded != Status::Success) {
        return loaded;
    }
    const Status status = stop_and_delete(name, left);
    qzks_Log(Level::Always, "UnInstallService %s end status %d.", name, status);
    return status;
}

Status qzks_UninstallVantry(const UninstallLine& line) {
    ServiceLeft unused = ServiceLeft::Nothing;
    return qzks_UninstallVantry(line, unused);
}

Status qzks_UninstallVantry(const UninstallLine& line, ServiceLeft& left) {
    left = ServiceLeft::Registered;
    const Status loaded = LoadSetupApi(setup_api);
    return loaded == Status::Success ? UnInstallService(line.service_name, left) : loaded;
}

Status qzks_CustomDriverUnload(const UninstallLine& line) {
    if (line.service_name == kVantryService && is_service_running(line.service_name)) {
        qzks_Log(Level::Always, "qzks_CustomDriverUnload %s", line.service_name);
        always_success(qzks_AllowVantryUnload());
    }
    return Status::Success;
}

}  // namespace quords
