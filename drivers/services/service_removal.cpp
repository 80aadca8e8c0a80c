#include "drivers/services/service_removal.h"

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/product.h"
#include "cvwcommon/restart_request.h"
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

// Success does not say that it stopped.
Status ask_to_stop(Service& service, const std::string& name) {
    if (!service.query()) {
        return fail(Error::CannotQueryService, name, GetLastError());
    }
    if (service.is(SERVICE_RUNNING) && !service.send_stop()) {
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

// `stays` tells whether the service is still registered, and will be after a restart too.
Status stop_and_delete(const std::string& name, bool& stays) {
    Service service(name.c_str());
    stays = true;
    if (!service.is_open()) {
        stays = !service.is_absent();
        return stays ? fail_to_open(service, name) : Status::Success;
    }
    if (ask_to_stop(service, name) != Status::Success) {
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
    stays = false;
    return status;
}

}  // namespace

Status UnInstallService(const std::string& name) {
    bool stays = false;
    return UnInstallService(name, stays);
}

Status UnInstallService(const std::string& name, bool& stays) {
    qzks_Log(Level::Always, "UnInstallService %s.", name);
    stays = true;
    if (const Status loaded = LoadServiceApi(service_api); loaded != Status::Success) {
        return loaded;
    }
    const Status status = stop_and_delete(name, stays);
    qzks_Log(Level::Always, "UnInstallService %s end status %d.", name, status);
    return status;
}

Status qzks_UninstallVantry(const UninstallLine& line) {
    bool stays = false;
    return qzks_UninstallVantry(line, stays);
}

Status qzks_UninstallVantry(const UninstallLine& line, bool& stays) {
    stays = true;
    const Status loaded = LoadSetupApi(setup_api);
    return loaded == Status::Success ? UnInstallService(line.service_name, stays) : loaded;
}

Status qzks_CustomDriverUnload(const UninstallLine& line) {
    if (line.service_name == kVantryService && is_service_running(line.service_name)) {
        qzks_Log(Level::Always, "qzks_CustomDriverUnload %s", line.service_name);
        always_success(qzks_AllowVantryUnload());
    }
    return Status::Success;
}

}  // namespace quords
