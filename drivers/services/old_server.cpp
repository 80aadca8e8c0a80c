#include "drivers/services/old_server.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "cvwcommon/diagnostics/last_error.h"
#include "drivers/clients/client_processes.h"
#include "drivers/services/service_control.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

constexpr char kOldServer[] = "quor_svr";
constexpr std::string_view kOldClient = "quor_cld";

constexpr DWORD kClientExitWaitMs = 10000;
constexpr DWORD kSettleMs = 5000;

Status list_clients(quords_process* records, std::uint32_t& size) {
    const Status status = get_client_processes(records, size);
    qzks_Log(Level::Verbose, "got client process status %d", status);
    return status;
}

// A process that cannot be opened cannot be waited for, which is no failure.
bool wait_for_end(const quords_process& client) {
    const kvl::Handle process(OpenProcess(SYNCHRONIZE, FALSE, client.process_id));
    if (!process) {
        const bool is_gone = GetLastError() == ERROR_INVALID_PARAMETER;
        if (!is_gone) {
            qzks_Log(Level::Verbose, "Failed to open proc %s error %d ", client.name,
                     GetLastError());
        }
        return true;
    }
    qzks_Log(Level::Verbose, "Open done for proc %s ", client.name);
    const DWORD result = WaitForSingleObject(process.get(), kClientExitWaitMs);
    if (result != WAIT_OBJECT_0) {
        qzks_Log(Level::Verbose, "Wait failed for proc %s error %d", client.name, result);
    }
    return result == WAIT_OBJECT_0;
}

bool wait_for_old_clients(const std::vector<quords_process>& clients) {
    for (const quords_process& client : clients) {
        qzks_Log(Level::Verbose, "client name %s", client.name);
        if (client.name == kOldClient && !wait_for_end(client)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool qzks_StopOldServer() {
    if (!ServiceExists(kOldServer)) {
        qzks_Log(Level::Verbose, "Service does not exist");
        return true;
    }
    if (!qzks_StopService(kOldServer)) {
        qzks_SetLastError(Error::CannotStopService, kOldServer);
        return false;
    }
    std::uint32_t size = 0;
    if (const Status status = list_clients(nullptr, size); status != Status::BufferTooSmall) {
        return status == Status::Success;
    }
    std::vector<quords_process> clients(size / sizeof(quords_process));
    if (!clients.empty() && list_clients(clients.data(), size) != Status::Success) {
        return false;
    }
    clients.resize(size / sizeof(quords_process));  // Some may have ended since they were counted.
    const bool ended = wait_for_old_clients(clients);
    Sleep(kSettleMs);
    qzks_Log(Level::Always, "Server %s stopped", kOldServer);
    return ended;
}

bool qzks_StartOldServer() {
    qzks_Log(Level::Verbose, "Start service %s again", kOldServer);
    if (!ServiceExists(kOldServer)) {
        return true;
    }
    if (!qzks_StartService(kOldServer)) {
        qzks_SetLastError(Error::CannotStartService, kOldServer);
        return false;
    }
    qzks_Log(Level::Verbose, "Server %s started", kOldServer);
    return true;
}

}  // namespace quords
