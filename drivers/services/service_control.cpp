#include "drivers/services/service_control.h"

#include "cvwcommon/diagnostics/last_error.h"
#include "drivers/services/service.h"
#include "drivers/services/service_errors.h"
#include "drivers/services/service_files.h"

namespace quords {
namespace {

bool can_be_stopped(const Service& service) {
    return service.is(SERVICE_RUNNING) &&
           (service.status().dwControlsAccepted & SERVICE_ACCEPT_STOP) != 0;
}

bool start_even_if_disabled(Service& service) {
    if (service.start()) {
        return true;
    }
    return GetLastError() == ERROR_SERVICE_DISABLED &&
           service.change({.start_type = SERVICE_AUTO_START}) && service.start();
}

}  // namespace

bool ServiceExists(const std::string& name) {
    return Service(name.c_str()).is_open();
}

bool QueryServiceState(const std::string& name, SERVICE_STATUS& status) {
    Service service(name.c_str());
    if (!service.is_open() || !service.query()) {
        return false;
    }
    status = service.status();
    return true;
}

bool is_service_running(const std::string& name) {
    SERVICE_STATUS status{};
    return QueryServiceState(name, status) && status.dwCurrentState == SERVICE_RUNNING;
}

Status qzks_IsServiceRunning(const std::string& name, bool& running) {
    if (const Status loaded = LoadServiceApi(service_api); loaded != Status::Success) {
        return loaded;
    }
    Service service(name.c_str());
    if (service.is_absent()) {
        running = false;
        return Status::Success;
    }
    if (!service.is_open()) {
        return fail_to_open(service, name);
    }
    if (!service.query()) {
        return fail(Error::CannotQueryService, name, GetLastError());
    }
    running = service.is(SERVICE_RUNNING);
    return Status::Success;
}

bool qzks_StopService(const std::string& name) {
    Service service(name.c_str());
    if (!service.is_open()) {
        return service.is_absent();
    }
    if (!service.query()) {
        return false;
    }
    if (can_be_stopped(service) && !(service.send_stop() && service.wait_for_stop())) {
        return false;
    }
    return service.is(SERVICE_STOPPED);
}

bool qzks_StartService(const std::string& name) {
    Service service(name.c_str());
    if (!service.is_open() || !service.query()) {
        return false;
    }
    if (service.is(SERVICE_RUNNING)) {
        return true;
    }
    if (!start_even_if_disabled(service) || !service.query()) {
        return false;
    }
    service.wait_for_start();
    return service.is(SERVICE_RUNNING);
}

bool SetServiceImagePath(const std::string& name, const std::string& file_name) {
    Service service(name.c_str());
    if (!service.is_open()) {
        return service.is_absent();
    }
    const std::string program = shared_file_path(file_name);
    const std::string command = '"' + program + "\" -run";
    return !program.empty() && fits_path(command) &&
           service.change({.image_path = command.c_str()});
}

}  // namespace quords
