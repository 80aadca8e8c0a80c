// The exports for setup and support tools. They take no mutex and do not unpack the package.

#include <cstring>
#include <span>

#include "cvwcommon/administrator.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/registry/registry.h"
#include "drivers/clients/client_processes.h"
#include "drivers/keys/key_requests.h"
#include "drivers/sessions/sessions.h"
#include "installer/caller_buffer.h"
#include "installer/export_guard.h"
#include "installer/exports/locking_processes.h"
#include "quords.h"

namespace quords {
namespace {

constexpr char kServicesKey[] = "System\\CurrentControlSet\\Services";
constexpr char kUsbDriverSubkey[] = "cvwusb";
constexpr char kUsbDriverKey[] = "System\\CurrentControlSet\\Services\\cvwusb";
constexpr char kTimeoutValue[] = "TimeOut";

Status set_usb_timeout(bool reset, std::uint32_t timeout) {
    keep_setup_log_open();
    if (qzks_MatchOsMask(OsClass::NtFamily) && !qzks_IsAdmin()) {
        return fail(Error::NotAdministrator);
    }
    const Status stored =
        reset ? qzks_RegDeleteValue(kUsbDriverKey, kTimeoutValue)
              : qzks_RegSetDword(kServicesKey, kUsbDriverSubkey, kTimeoutValue, timeout);
    qzks_Log(Level::Always, "Registry call returned = %d\n", stored);
    if (stored != Status::Success) {
        return stored;
    }
    // A driver that is not running reads the stored value when it starts.
    const bool refused = Cvw_SetUsbTimeout(timeout) == KeyResult::CallFailed;
    return refused ? fail(Error::ReplugKey) : Status::Success;
}

// A buffer that cannot be written has no room, whatever its size says.
std::span<quords_process> room_for_records(void* buffer, std::uint32_t size) {
    const std::size_t count = is_writable(buffer, size) ? size / sizeof(quords_process) : 0;
    return {count > 0 ? static_cast<quords_process*>(buffer) : nullptr, count};
}

Status kill_clients(const void* records, std::uint32_t size) {
    if (qzks_MatchOsMask(OsClass::Win98OrMe)) {
        return fail(Error::UnsupportedOs);
    }
    const std::span list(static_cast<const quords_process*>(records),
                         size / sizeof(quords_process));
    if (!list.empty() && !is_readable(records, list.size_bytes())) {
        return fail(Error::InvalidParameter);
    }
    return Cvw_KillClientProcesses(list) == 0 ? Status::Success : Status::Failure;
}

// Its callers know only two answers, so every failure passes for a short buffer.
Status get_sessions(void* buffer, std::uint64_t* size) {
    if (registered_version() == 0) {
        return Status::Success;
    }
    if (size == nullptr) {
        return Status::BufferTooSmall;
    }
    if (buffer != nullptr && *size != 0) {
        if (!is_writable(buffer, *size)) {
            return Status::BufferTooSmall;
        }
        std::memset(buffer, 0, *size);
    }
    return qzks_GetRazSessions(buffer, *size) ? Status::Success : Status::BufferTooSmall;
}

}  // namespace
}  // namespace quords

using namespace quords;

uint32_t quords_SetUsbTimeout(int32_t reset, uint32_t timeout) {
    return run_export([&] { return set_usb_timeout(reset != 0, timeout); });
}

uint32_t quords_GetLockingProcessList(void* buffer, uint32_t* size) {
    return run_export([&] {
        return size != nullptr ? list_locking_processes(room_for_records(buffer, *size), *size)
                               : fail(Error::InvalidParameter);
    });
}

uint32_t quords_GetRazSessions(void* buffer, uint64_t* size) {
    return run_export([&] { return get_sessions(buffer, size); });
}

uint32_t quords_GetClientProcess(void* buffer, uint32_t* size) {
    return run_export([&] {
        return size != nullptr ? get_client_processes(room_for_records(buffer, *size).data(), *size)
                               : fail(Error::InvalidParameter);
    });
}

uint32_t quords_KillClientProcess(const void* records, const uint32_t* size) {
    return run_export([&] {
        return size != nullptr ? kill_clients(records, *size) : fail(Error::InvalidParameter);
    });
}
