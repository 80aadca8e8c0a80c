#include "drivers/services/service_creation.h"

#include <optional>
#include <string>
#include <string_view>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/product.h"
#include "cvwcommon/retry.h"
#include "drivers/services/service_control.h"
#include "drivers/services/service_files.h"

namespace quords {
namespace {

constexpr Retries kLooksForFile{.attempts = 10, .pause_ms = 1000};

StartOutcome ended_at(StartStep step, DWORD state = 0) {
    return {step, GetLastError(), state};
}

// Nothing for a service that is open or absent.
std::optional<StartStep> failed_opening_step(const Service& service) {
    switch (service.opening()) {
    case Service::Opening::NoLibrary:
        return StartStep::LoadingLibrary;
    case Service::Opening::MissingFunction:
        return StartStep::FindingFunctions;
    case Service::Opening::NoManager:
        return StartStep::OpeningManager;
    case Service::Opening::Refused:
        return StartStep::OpeningService;
    default:
        return std::nullopt;
    }
}

// Keeps the thread's last error, which tells why the call before failed.
bool exists(const char* name) {
    const auto kept = kvl::keep_last_error();
    return ServiceExists(name);
}

// After a failed creation. A duplicate name may just as well be another service's display name.
bool was_created_meanwhile(const char* name) {
    const DWORD error = GetLastError();
    return error == ERROR_SERVICE_EXISTS || (error == ERROR_DUPLICATE_SERVICE_NAME && exists(name));
}

// Windows gives a display name to one service only, and refuses to create a second one with it.
// Without it, Windows shows the service by its name: a label is lost, but the service works.
bool create(Service& service, const ServiceSettings& settings) {
    if (service.create(settings) || GetLastError() != ERROR_DUPLICATE_SERVICE_NAME ||
        settings.display_name == nullptr || exists(settings.name)) {
        return service.is_open();
    }
    qzks_Log(Level::Always, "Display name %s is another service's: %s is created without it",
             settings.display_name, settings.name);
    ServiceSettings unnamed = settings;
    unnamed.display_name = nullptr;
    return service.create(unnamed);
}

// A service serves with its old settings too, but not when Windows is about to delete it. Windows
// makes a change whole or not at all, so a display name that another service holds would keep the
// start type and the dependencies as they were: they are set without it.
bool reconfigure(Service& service, ServiceChange change) {
    bool changed = service.change(change);
    if (!changed && GetLastError() == ERROR_DUPLICATE_SERVICE_NAME) {
        change.display_name = nullptr;
        changed = service.change(change);
    }
    return changed || GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE;
}

bool wait_for_file_of(std::string_view service_name) {
    const auto kept = kvl::keep_last_error();
    const std::string path =
        service_name == kLicenceManagerService
            ? shared_file_path(kLicenceManagerProgram)
            : system_file_path("drivers\\" + std::string(service_name) + ".sys");
    return !path.empty() && retry(kLooksForFile, [&] { return qzks_FileExists(path); });
}

bool start_when_file_is_there(Service& service, const char* name) {
    if (service.start()) {
        return true;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND && wait_for_file_of(name) && service.start();
}

void follow_start(Service& service, StartOutcome& outcome) {
    const Service::StartWait wait = service.wait_for_start();
    if (wait == Service::StartWait::SawItRunning) {
        outcome = ended_at(StartStep::SeenRunning);
    } else if (wait == Service::StartWait::TimedOut) {
        outcome = ended_at(StartStep::TimedOut);
    }
}

template <class Start>
bool make_it_run(Service& service, StartOutcome& outcome, Start start) {
    if (!service.query()) {
        outcome = ended_at(StartStep::QueryingBeforeStart);
        return false;
    }
    if (service.is(SERVICE_RUNNING)) {
        return true;
    }
    if (service.is(SERVICE_START_PENDING)) {
        follow_start(service, outcome);
        return service.is(SERVICE_RUNNING) || service.is(SERVICE_START_PENDING);
    }
    if (!start()) {
        outcome = ended_at(StartStep::Starting, service.status().dwCurrentState);
        return outcome.windows_error == ERROR_SERVICE_ALREADY_RUNNING;
    }
    if (!service.query()) {
        outcome = ended_at(StartStep::QueryingAfterStart);
        return false;
    }
    follow_start(service, outcome);
    return service.is(SERVICE_RUNNING);
}

enum class MissingFile { Fails, IsAwaited };

bool set_up_and_start(const ServiceSettings& settings, const ServiceChange& if_present,
                      MissingFile missing_file, StartOutcome& outcome) {
    Service service(settings.name);
    if (const auto step = failed_opening_step(service)) {
        outcome = ended_at(*step);
        return false;
    }
    if (!(service.is_absent() ? create(service, settings) : reconfigure(service, if_present))) {
        outcome = ended_at(StartStep::Creating);
        return was_created_meanwhile(settings.name);
    }
    service.describe(settings.description);
    return make_it_run(service, outcome, [&] {
        return missing_file == MissingFile::IsAwaited
                   ? start_when_file_is_there(service, settings.name)
                   : service.start();
    });
}

}  // namespace

bool CreateServiceOnly(const ServiceSettings& settings) {
    Service service(settings.name);
    if (service.is_absent() && create(service, settings)) {
        service.describe(settings.description);
    }
    return service.is_open();
}

bool InstallAndStartService(const ServiceSettings& settings) {
    StartOutcome unused;
    return set_up_and_start(settings, {.display_name = settings.display_name}, MissingFile::Fails,
                            unused);
}

bool InstallAndStartServiceNoDeps(const char* name, const char* display_name,
                                  const char* image_path, DWORD type, const char* description) {
    return InstallAndStartService({name, display_name, image_path, type, description});
}

bool qzks_CreateOrStartService(const ServiceSettings& settings, StartOutcome& outcome) {
    const ServiceChange if_present{.start_type = SERVICE_AUTO_START,
                                   .dependencies = settings.dependencies,
                                   .display_name = settings.display_name};
    return set_up_and_start(settings, if_present, MissingFile::IsAwaited, outcome);
}

}  // namespace quords
