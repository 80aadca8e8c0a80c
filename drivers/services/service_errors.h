#pragma once

// For the steps that report through the last-error record why a service could not be reached.

#include <string>

#include "cvwcommon/diagnostics/last_error.h"
#include "drivers/services/service.h"

namespace quords {

// For a service that is neither open nor absent, after LoadServiceApi has succeeded.
inline Status fail_to_open(const Service& service, const std::string& name) {
    if (service.opening() == Service::Opening::NoManager) {
        return fail(Error::CannotOpenServiceManager, GetLastError());
    }
    return fail(Error::CannotOpenService, name, GetLastError());
}

}  // namespace quords
