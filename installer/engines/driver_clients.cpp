#include "installer/engines/driver_clients.h"

#include <span>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/os_class.h"
#include "drivers/clients/client_processes.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

template <class... Args>
Error report(const Located<Error>& error, const Args&... args) {
    qzks_SetLastError(error, args...);
    return error.value;
}

}  // namespace

Status check_no_clients() {
    if (!qzks_MatchOsMask(OsClass::NtFamily)) {
        return Status::Success;
    }
    std::uint32_t size = 0;
    const Status listing = get_client_processes(nullptr, size);
    return listing == Status::BufferTooSmall ? fail(Error::FilesInUse) : listing;
}

Error qzks_KillClientProcesses() {
    std::uint32_t size = qzks_MatchOsMask(OsClass::Win98OrMe) ? 0 : QDDGetClientProcessSize();
    if (size == kClientListFailed) {
        return report(Error::ClientList);
    }
    if (size == 0) {
        return Error::None;
    }
    const kvl::LocalBlock<quords_process> records(
        static_cast<quords_process*>(LocalAlloc(LPTR, size)));
    if (!records) {
        return report(Error::OutOfMemory, size);
    }
    if (Cvw_GetClientProcesses(records.get(), size) != 0) {
        return report(Error::ClientList);
    }
    const std::span clients(records.get(), size / sizeof(quords_process));
    for (const quords_process& client : clients) {
        qzks_Log(Level::Always, "Process %s ID %d", client.name, client.process_id);
    }
    return Cvw_KillClientProcesses(clients) == 0 ? Error::None : report(Error::ClientList);
}

}  // namespace quords
