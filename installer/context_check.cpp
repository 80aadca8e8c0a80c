#include "installer/context_check.h"

#include <windows.h>

#include "cvwcommon/administrator.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/product.h"
#include "drivers/services/service_control.h"
#include "installer/action.h"

namespace quords {
namespace {

struct OldServer {
    const char* service;
    const char* window_class;  // How it shows on Windows 98 and Me.
    Error error;
    const char* stop_command;
};

constexpr OldServer kOldServers[] = {
    {"VERazezi", "ZK-Server for Win32", Error::BrenmothServerRunning, "net stop zkserver"},
    {"QUOR Loader", "NetQUOR License Manager for Win32", Error::QuorServerRunning,
     "net stop \"QUOR Loader\""},
};

Status check_old_server_windows() {
    for (const OldServer& server : kOldServers) {
        if (FindWindowA(server.window_class, nullptr) != nullptr) {
            return fail(server.error, server.stop_command);
        }
    }
    return Status::Success;
}

Status check_old_service(const OldServer& server, bool may_stop) {
    bool running = false;
    if (qzks_IsServiceRunning(server.service, running) == Status::Failure) {
        return Status::Failure;
    }
    // A query that fails leaves the server taken for running, which refuses.
    if (running && may_stop) {
        qzks_StopService(server.service);
        failure_is_logged(qzks_IsServiceRunning(server.service, running));
    }
    return running ? fail(server.error, server.stop_command) : Status::Success;
}

}  // namespace

Status qzks_CheckContext(std::uint32_t flags) {
    const OsClass os = qzks_GetOsClass();
    if (is_any_of(os, OsClass::Win98OrMe)) {
        return check_old_server_windows();
    }
    if (!is_any_of(os, OsClass::NtFamily)) {
        return fail(Error::UnsupportedOs);
    }
    return qzks_IsAdmin() ? qzks_CheckOldServers(flags) : fail(Error::NotAdministrator);
}

Status qzks_CheckOldServers(std::uint32_t flags) {
    bool driver_runs = false;
    if (qzks_IsServiceRunning(kBrenmothService, driver_runs) == Status::Failure) {
        return Status::Failure;
    }
    if (!driver_runs) {
        return Status::Success;
    }
    const bool may_stop = has_flag(flags, QUORDS_FLAG_STOP_OLD_SERVERS);
    for (const OldServer& server : kOldServers) {
        if (check_old_service(server, may_stop) != Status::Success) {
            return Status::Failure;
        }
    }
    return Status::Success;
}

void start_old_servers() {
    for (const OldServer& server : kOldServers) {
        qzks_StartService(server.service);
    }
}

}  // namespace quords
