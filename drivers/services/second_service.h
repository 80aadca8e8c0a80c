#pragma once

// An install line's second service depends on its first, and so is stopped while that is replaced.

#include "cvwcommon/config_line.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "drivers/services/service_control.h"

namespace quords {

inline bool has_second_service(const InstallLine& line) {
    return !line.second_service.empty() && ServiceExists(line.second_service);
}

inline Status stop_second_service(const InstallLine& line) {
    if (has_second_service(line) && !qzks_StopService(line.second_service)) {
        return fail(Error::CannotStopService, line.second_service);
    }
    return Status::Success;
}

}  // namespace quords
