#pragma once

// Asking about, stopping and starting the services that Windows already has. The operations that
// answer with a bool set no error.

#include <windows.h>

#include <string>

#include "cvwcommon/status.h"

namespace quords {

// Also false when it cannot be opened.
bool ServiceExists(const std::string& name);

bool QueryServiceState(const std::string& name, SERVICE_STATUS& status);

// Also false when that cannot be found out.
bool is_service_running(const std::string& name);

// An absent service does not run. On failure `running` is left alone.
Status qzks_IsServiceRunning(const std::string& name, bool& running);

// True when the service is stopped afterwards, or absent. Only one that runs and accepts the
// request is asked to stop.
bool qzks_StopService(const std::string& name);

// True when the service runs afterwards. A disabled one is switched to automatic start.
bool qzks_StartService(const std::string& name);

// Has the service run this file of the licence manager's folder. True for an absent service too.
bool SetServiceImagePath(const std::string& name, const std::string& file_name);

}  // namespace quords
