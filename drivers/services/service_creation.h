#pragma once

// Creating a service unless it exists, and starting it. None of these sets an error. A display name
// that another service holds is left out of a creation, and Windows then shows the service by its
// name.

#include <cstdint>

#include "drivers/services/service.h"

namespace quords {

// Where qzks_CreateOrStartService ended. Users quote these numbers from the error message.
enum class StartStep : std::uint32_t {
    None = 0,
    LoadingLibrary = 1061,
    FindingFunctions = 1075,
    OpeningManager = 1087,
    OpeningService = 1095,
    Creating = 1125,
    QueryingBeforeStart = 1157,
    Starting = 1216,
    QueryingAfterStart = 1228,
    SeenRunning = 1263,
    TimedOut = 1280,
};

struct StartOutcome {
    StartStep step = StartStep::None;
    std::uint32_t windows_error = 0;
    std::uint32_t state = 0;  // Only for StartStep::Starting.
};

// True when the service exists afterwards. One that existed is left as it is.
bool CreateServiceOnly(const ServiceSettings& settings);

// These are true when the service runs afterwards, or was found starting and still is.

// A service that exists only gets the display name and the description.
bool InstallAndStartService(const ServiceSettings& settings);
bool InstallAndStartServiceNoDeps(const char* name, const char* display_name,
                                  const char* image_path, DWORD type, const char* description);

// A service that exists also gets the dependencies and automatic start, but keeps its image path.
// A file that is still missing at the start is waited for.
bool qzks_CreateOrStartService(const ServiceSettings& settings, StartOutcome& outcome);

}  // namespace quords
