#include "drivers/services/service.h"

#include <algorithm>

#include "cvwcommon/diagnostics/log.h"

namespace quords {
namespace {

constexpr int kStopLooks = 30;
constexpr DWORD kStopPauseMs = 1000;

constexpr DWORD kLooksPerWaitHint = 10;
constexpr DWORD kShortestStartPauseMs = 1000;
constexpr DWORD kLongestStartPauseMs = 10000;
// However much progress a service reports, or however long it says the next step takes, a setup
// program waits no longer than this for a start. It is thirty looks at the longest pause, as a
// stop is given thirty looks: far beyond what a driver or the licence manager takes to start, and
// short enough that whoever runs the setup gets an answer instead of a hang.
constexpr DWORD kLongestStartWaitMs = 30 * kLongestStartPauseMs;

}  // namespace

Service::Service(const char* name) : opening_(open(name)) {}

Service::Opening Service::open(const char* name) {
    if (const Binding binding = bind_service_api(service_api); binding != Binding::Complete) {
        return binding == Binding::NoLibrary ? Opening::NoLibrary : Opening::MissingFunction;
    }
    manager_.reset(service_api.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager_) {
        return Opening::NoManager;
    }
    handle_.reset(service_api.OpenServiceA(manager_.get(), name, GENERIC_ALL));
    if (!handle_) {
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? Opening::Absent : Opening::Refused;
    }
    return Opening::Open;
}

bool Service::create(const ServiceSettings& settings) {
    handle_.reset(service_api.CreateServiceA(
        manager_.get(), settings.name, settings.display_name, SERVICE_ALL_ACCESS, settings.type,
        SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, settings.image_path, settings.group, nullptr,
        settings.dependencies, nullptr, nullptr));
    if (handle_) {
        opening_ = Opening::Open;
    }
    return is_open();
}

bool Service::change(const ServiceChange& change) {
    if (!ChangeServiceConfigA(handle_.get(), SERVICE_NO_CHANGE, change.start_type,
                              SERVICE_NO_CHANGE, change.image_path, nullptr, nullptr,
                              change.dependencies, nullptr, nullptr, change.display_name)) {
        qzks_LogWinError();
        return false;
    }
    return true;
}

void Service::describe(const char* description) {
    SERVICE_DESCRIPTIONA record{const_cast<char*>(description)};
    if (description != nullptr &&
        !service_api.ChangeServiceConfig2A(handle_.get(), SERVICE_CONFIG_DESCRIPTION, &record)) {
        qzks_LogWinError();
    }
}

bool Service::start() {
    return service_api.StartServiceA(handle_.get(), 0, nullptr) != FALSE;
}

bool Service::send_stop() {
    SERVICE_STATUS unused{};
    return service_api.ControlService(handle_.get(), SERVICE_CONTROL_STOP, &unused) != FALSE;
}

bool Service::remove() {
    return service_api.DeleteService(handle_.get()) != FALSE;
}

bool Service::list_running_dependents(std::span<std::byte> buffer, DWORD& needed, DWORD& count) {
    return service_api.EnumDependentServicesA(
               handle_.get(), SERVICE_ACTIVE,
               reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data()),
               static_cast<DWORD>(buffer.size()), &needed, &count) != FALSE;
}

bool Service::query() {
    SERVICE_STATUS status{};
    if (!service_api.QueryServiceStatus(handle_.get(), &status)) {
        return false;
    }
    status_ = status;
    return true;
}

bool Service::wait_for_stop() {
    for (int look = 0; query(); ++look) {
        if (!is(SERVICE_STOP_PENDING) || look == kStopLooks) {
            return true;
        }
        Sleep(kStopPauseMs);
    }
    return false;
}

Service::StartWait Service::wait_for_start() {
    const StartWait result = follow_start();
    query();
    return result;
}

Service::StartWait Service::follow_start() {
    const DWORD began = GetTickCount();
    DWORD check_point = status_.dwCheckPoint;
    DWORD last_progress = began;
    while (is(SERVICE_START_PENDING)) {
        Sleep(std::clamp(status_.dwWaitHint / kLooksPerWaitHint, kShortestStartPauseMs,
                         kLongestStartPauseMs));
        if (!query()) {
            break;
        }
        if (is(SERVICE_RUNNING)) {
            return StartWait::SawItRunning;
        }
        const DWORD now = GetTickCount();
        if (status_.dwCheckPoint > check_point) {
            check_point = status_.dwCheckPoint;
            last_progress = now;
        } else if (now - last_progress > status_.dwWaitHint) {
            return StartWait::TimedOut;
        }
        if (now - began >= kLongestStartWaitMs) {
            return StartWait::TimedOut;
        }
    }
    return StartWait::Other;
}

}  // namespace quords
