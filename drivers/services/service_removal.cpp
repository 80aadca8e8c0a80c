#include "drivers/services/service_removal.h"

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/process_flags.h"
#include "cvwcommon/product.h"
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
        qzks_DeleteFirewallRules();
    } else if (name == kVantryService) {
        stop_trace("StopTraceSession SUCCESS ");
        qzks_Log(Level::Verbose, "service stopped clean vantry");
        BumpVantryAutologgerStatus(name);
        CleanVantryStorage();
        qzks_Log(Level::Verbose, "clean main vantry");
        CleanMainVantry();
    }
}

Status stop_and_delete(const std::string& name) {
    Service service(name.c_str());
    if (!service.is_open()) {
        return service.is_absent() ? Status::Success : fail_to_open(service, name);
    }
    if (ask_to_stop(service, name) != Status::Success) {
        return Status::Failure;
    }
    Status status = Status::Success;
    if (!service.is(SERVICE_STOPPED)) {
        status = fail(Error::CannotStopService, name, GetLastError());
        process_flags.reboot_needed = true;
    }
    remove_belongings(name);
    return service.remove() ? status : fail(Error::CannotDeleteService, name, GetLastError());
}

}  // namespace

Status UnInstallService(const std::string& name) {
    qzks_Log(Level::Always, "UnInstallService %s.", name);
    if (const Status loaded = LoadServiceApi(service_api); loaded != Status::Success) {
        return loaded;
    }
    const Status status = stop_and_delete(name);
    qzks_Log(Level::Always, "UnInstallService %s end status %d.", name, status);
    return status;
}

Status qzks_UninstallVantry(const UninstallLine& line) {
    const Status loaded = LoadSetupApi(setup_api);
    return loaded == Status::Success ? UnInstallService(line.service_name) : loaded;
}

Status qzks_CustomDriverUnload(const UninstallLine& line) {
    if (line.service_name == kVantryService && is_service_running(line.service_name)) {
        qzks_Log(Level::Always, "qzks_CustomDriverUnload %s", line.service_name);
        qzks_AllowVantryUnload();
    }
    return Status::Success;
}

}  // namespace quords
