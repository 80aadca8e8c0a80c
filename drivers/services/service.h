#pragma once

#include <windows.h>

#include <cstddef>
#include <span>

#include "drivers/services/service_api.h"
#include "runtime/unique_handle.h"

namespace quords {

// What a service is created with. Only the name must be given; null means none.
struct ServiceSettings {
    const char* name;
    const char* display_name = nullptr;
    const char* image_path = nullptr;  // For a program, its whole command line.
    DWORD type = 0;
    const char* description = nullptr;
    const char* group = nullptr;
    const char* dependencies = nullptr;  // A multi-string.
};

// What is not given stays as it is.
struct ServiceChange {
    DWORD start_type = SERVICE_NO_CHANGE;
    const char* image_path = nullptr;
    const char* dependencies = nullptr;
    const char* display_name = nullptr;
};

// One service, held open. Windows keeps a deleted service for as long as anyone holds it, so let a
// Service live for one operation only. Nothing here allocates or sets an error; on failure the
// thread's last error says why.
class Service {
public:
    enum class Opening { Open, Absent, NoLibrary, MissingFunction, NoManager, Refused };

    explicit Service(const char* name);

    [[nodiscard]] Opening opening() const { return opening_; }
    [[nodiscard]] bool is_open() const { return opening_ == Opening::Open; }
    [[nodiscard]] bool is_absent() const { return opening_ == Opening::Absent; }

    // Creates an absent service, to start with Windows as the local system account. It is open
    // afterwards, but not yet described.
    bool create(const ServiceSettings& settings);

    bool change(const ServiceChange& change);

    // A service works without its description, so a failure is only logged. Null changes nothing.
    void describe(const char* description);

    bool start();
    bool send_stop();
    bool remove();

    // The running services that need this one, directly or through others, as Windows lists them
    // into `buffer`. With a buffer that is too small it fails with ERROR_MORE_DATA, and `needed`
    // says how many bytes it takes.
    bool list_running_dependents(std::span<std::byte> buffer, DWORD& needed, DWORD& count);

    // Reads the status. After a failure, the one that was read last stays.
    bool query();
    [[nodiscard]] const SERVICE_STATUS& status() const { return status_; }
    [[nodiscard]] bool is(DWORD state) const { return status_.dwCurrentState == state; }

    // Reads the status until the service is no longer stopping, for up to 30 seconds. False when
    // it cannot be read.
    bool wait_for_stop();

    // Follows a service that was last seen starting, for as long as it makes progress but at most
    // about five minutes, and then reads the status once more.
    enum class StartWait { SawItRunning, TimedOut, Other };
    StartWait wait_for_start();

private:
    static void close(SC_HANDLE handle) { service_api.CloseServiceHandle(handle); }
    Opening open(const char* name);
    StartWait follow_start();

    kvl::UniqueHandle<SC_HANDLE, close> manager_;
    kvl::UniqueHandle<SC_HANDLE, close> handle_;
    SERVICE_STATUS status_{};
    Opening opening_;
};

}  // namespace quords
