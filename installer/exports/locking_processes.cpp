#include "installer/exports/locking_processes.h"

#include <windows.h>

#include <restartmanager.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cvwcommon/files/paths.h"
#include "cvwcommon/product.h"
#include "cvwcommon/system_api.h"
#include "drivers/clients/process_record.h"
#include "drivers/services/service_files.h"
#include "runtime/entry_point.h"
#include "runtime/scope_guard.h"

namespace quords {
namespace {

// Bound by name, because it came with Vista. Where it is missing, nobody can be asked: a plain
// failure, like a refusal of one of its calls, that sets no error.
struct RestartManager {
    bool bind() {
        static SystemLibrary library("rstrtmgr.dll");
        return kvl::bind_all(library.load(), RmStartSession, RmRegisterResources, RmGetList,
                             RmEndSession);
    }

    KVL_ENTRY_POINT(RmStartSession);
    KVL_ENTRY_POINT(RmRegisterResources);
    KVL_ENTRY_POINT(RmGetList);
    KVL_ENTRY_POINT(RmEndSession);
};

// The program's old place and its present one, as far as each can be named.
std::vector<std::wstring> program_paths() {
    std::vector<std::wstring> paths;
    for (const std::string& path :
         {system_file_path(kLicenceManagerProgram), shared_file_path(kLicenceManagerProgram)}) {
        if (auto wide = path.empty() ? std::nullopt : ansi_to_wide(path)) {
            paths.push_back(std::move(*wide));
        }
    }
    return paths;
}

Status register_program(const RestartManager& api, DWORD session) {
    const std::vector<std::wstring> paths = program_paths();
    if (paths.empty()) {
        return fail(Error::FileProcessing, "OPEN", kLicenceManagerProgram);
    }
    std::vector<LPCWSTR> files(paths.size());
    std::ranges::transform(paths, files.begin(),
                           [](const std::wstring& path) { return path.c_str(); });
    const DWORD result = api.RmRegisterResources(session, static_cast<UINT>(files.size()),
                                                 files.data(), 0, nullptr, 0, nullptr);
    return result == ERROR_SUCCESS ? Status::Success : Status::Failure;
}

std::wstring_view text_of(std::span<const wchar_t> field) {
    return {field.begin(), std::find(field.begin(), field.end(), L'\0')};
}

void write_record(quords_process& record, const RM_PROCESS_INFO& process) {
    record.application_type = process.ApplicationType;
    record.process_id = process.Process.dwProcessId;
    if (!write_process_name(record, text_of(process.strAppName)) &&
        !write_process_name(record, text_of(process.strServiceShortName))) {
        record.name[0] = '\0';
    }
}

Status read_list(const RestartManager& api, DWORD session, std::span<quords_process> records,
                 std::uint32_t& size) {
    std::vector<RM_PROCESS_INFO> processes(records.size());
    UINT needed = 0;
    auto returned = static_cast<UINT>(processes.size());
    DWORD reboot_reasons = 0;
    const DWORD result =
        api.RmGetList(session, &needed, &returned, processes.data(), &reboot_reasons);
    if (result == ERROR_MORE_DATA) {
        size = bytes_of_records(needed);
        return Status::BufferTooSmall;
    }
    if (result != ERROR_SUCCESS) {
        return Status::Failure;
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(returned, records.size()); ++i) {
        write_record(records[i], processes[i]);
    }
    return Status::Success;
}

}  // namespace

Status list_locking_processes(std::span<quords_process> records, std::uint32_t& size) {
    RestartManager api;
    DWORD session = 0;
    std::array<wchar_t, CCH_RM_SESSION_KEY + 1> session_key{};
    if (!api.bind() || api.RmStartSession(&session, 0, session_key.data()) != ERROR_SUCCESS) {
        return Status::Failure;
    }
    const kvl::ScopeGuard end_session([&] { api.RmEndSession(session); });
    if (register_program(api, session) != Status::Success) {
        return Status::Failure;
    }
    return read_list(api, session, records, size);
}

}  // namespace quords
