#include "drivers/services/service_restart.h"

#include "cvwcommon/diagnostics/last_error.h"
#include "drivers/services/service_control.h"
#include "drivers/services/service_creation.h"

namespace quords {

Status qzks_RestartService(const std::string& name) {
    if (!qzks_StopService(name)) {
        return fail(Error::CannotStopService, name);
    }
    if (!InstallAndStartServiceNoDeps(name.c_str(), nullptr, nullptr, 0, nullptr)) {
        return fail(Error::CannotStartService, name);
    }
    return Status::Success;
}

Status qzks_RestartNamedService(const std::string& name) {
    qzks_Log(Level::Verbose, "do restart for service  %s.", name);
    if (!qzks_StopService(name)) {
        return fail(Error::CannotStopService, name);
    }
    return qzks_StartService(name) ? Status::Success : fail(Error::CannotStartService, name);
}

}  // namespace quords
