#pragma once

// Stopping a service and starting it again. An absent service is a failure to start.

#include <string>

#include "cvwcommon/status.h"

namespace quords {

// A disabled service stays disabled, and so fails.
Status qzks_RestartService(const std::string& name);

// A disabled service is switched to automatic start.
Status qzks_RestartNamedService(const std::string& name);

}  // namespace quords
