#include "drivers/clients/client_processes.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/os_class.h"
#include "drivers/clients/client_list.h"
#include "drivers/clients/process_record.h"
#include "drivers/clients/termination.h"

namespace quords {
namespace {

constexpr std::uint32_t kClientApplicationType = 1;

bool kill_failed = false;

void Cvw_NoteKillFailure(std::uint32_t /*code*/, std::uint32_t /*process_id*/) {
    kill_failed = true;
}

// A driver that is not loaded, or is too old to know the request, has no clients to report.
std::uint32_t client_count() {
    ClientError ignored{};
    return Cvw_GetClientProcessCount(ignored);
}

// A name that is too long loses whole characters, so that no double-byte one is split.
void write_record(quords_process& record, const ClientPid& client) {
    record.application_type = kClientApplicationType;
    record.process_id = client.process_id;
    auto name = std::wstring_view(client.name).substr(0, sizeof(record.name));
    while (!write_process_name(record, name)) {
        name.remove_suffix(1);
    }
}

}  // namespace

Status get_client_processes(quords_process* records, std::uint32_t& size) {
    if (qzks_MatchOsMask(OsClass::Win98OrMe)) {
        return fail(Error::UnsupportedOs);
    }
    const std::uint32_t needed = QDDGetClientProcessSize();
    if (needed == kClientListFailed) {
        size = 0;
        qzks_Log(Level::Verbose, "QDDGetClientProcessSize = %d\n", needed);
        return fail(Error::ClientList, needed);
    }
    if (needed == 0) {
        size = 0;
        return Status::Success;
    }
    if (records == nullptr || size < needed) {
        size = needed;
        return Status::BufferTooSmall;
    }
    const int result = Cvw_GetClientProcesses(records, size);
    return result == 0 ? Status::Success : fail(Error::ClientList, result);
}

int Cvw_GetClientProcesses(quords_process* records, std::uint32_t& size) {
    return is_nt_platform() ? Cvw_FillClientProcessRecords(records, size) : -1;
}

int Cvw_FillClientProcessRecords(quords_process* records, std::uint32_t& size) {
    if (!is_nt_platform()) {
        return -1;
    }
    const std::uint32_t given = std::exchange(size, bytes_of_records(client_count()));
    if (given == 0 || size == 0) {
        return 0;
    }
    // Clients come and go between two questions to the driver: only the last answer counts.
    std::array<ClientPid, kMaxClients> clients;
    ClientError error{};
    const std::size_t count = Cvw_GetClientPids(true, clients, error);
    if (count == 0 && error != ClientError::None) {
        return -1;
    }
    const std::size_t room = given / sizeof(quords_process);
    for (std::size_t i = 0; i < std::min(count, room); ++i) {
        write_record(records[i], clients[i]);
    }
    size = bytes_of_records(count);
    return count <= room ? 0 : -1;
}

std::uint32_t Cvw_GetClientProcessBytes() {
    if (!is_nt_platform()) {
        return 0;
    }
    std::array<quords_process, kMaxClients> trial{};
    std::uint32_t size = sizeof(trial);
    return Cvw_FillClientProcessRecords(trial.data(), size) == 0 ? size : kClientListFailed;
}

std::uint32_t QDDGetClientProcessSize() {
    return is_nt_platform() ? Cvw_GetClientProcessBytes() : kClientListFailed;
}

int Cvw_KillClientProcesses(std::span<const quords_process> records) {
    if (!is_nt_platform()) {
        return 0;
    }
    std::vector<std::uint32_t> ids;
    for (const quords_process& record : records) {
        if (const std::uint32_t id = record.process_id; id != 0) {
            ids.push_back(id);
        }
    }
    kill_failed = false;
    Cvw_TerminateProcesses(ids, Cvw_NoteKillFailure);
    return kill_failed ? -1 : 0;
}

}  // namespace quords
