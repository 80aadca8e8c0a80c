#include "tests/support/restart_manager.h"

#include <gtest/gtest.h>
#include <winternl.h>

#include <span>

#include "runtime/unique_handle.h"

namespace test {
namespace {

constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

// The handles that all processes hold. SystemHandleInformation is not documented, but Wine has it.
std::vector<SYSTEM_HANDLE_ENTRY> open_handles() {
    std::vector<char> buffer(0x10000);
    NTSTATUS status = kInfoLengthMismatch;
    ULONG unused = 0;
    while ((status = NtQuerySystemInformation(SystemHandleInformation, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &unused)) ==
           kInfoLengthMismatch) {
        buffer.resize(buffer.size() * 2);
    }
    EXPECT_EQ(status, 0) << "the handles cannot be listed";
    if (status != 0) {
        return {};
    }
    const auto* information = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buffer.data());
    const std::span entries(information->Handle, information->Count);
    return {entries.begin(), entries.end()};
}

bool is_same_file(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other) {
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

}  // namespace

void RestartManager::hold(const std::wstring& file, DWORD process_id, RM_APP_TYPE type,
                          const std::wstring& name, const std::wstring& service) {
    const kvl::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    EXPECT_TRUE(process) << "process " << process_id << " does not run";
    holders_.emplace_back(file, described(process.get(), process_id, type, name, service));
}

RM_PROCESS_INFO RestartManager::described(HANDLE process, DWORD process_id, RM_APP_TYPE type,
                                          const std::wstring& name, const std::wstring& service) {
    RM_PROCESS_INFO described{
        .Process = {process_id}, .ApplicationType = type, .AppStatus = RmStatusRunning};
    FILETIME unused[3];
    GetProcessTimes(process, &described.Process.ProcessStartTime, &unused[0], &unused[1],
                    &unused[2]);
    ProcessIdToSessionId(process_id, &described.TSSessionId);
    name.copy(described.strAppName, CCH_RM_MAX_APP_NAME);
    service.copy(described.strServiceShortName, CCH_RM_MAX_SVC_NAME);
    return described;
}

// Windows does not say which name a console program is given; its file name stands in.
RM_PROCESS_INFO RestartManager::caller() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return described(GetCurrentProcess(), GetCurrentProcessId(), RmConsole,
                     path.substr(path.find_last_of(L'\\') + 1), L"");
}

// Whether a handle of this process is open on the file. The handle that the search opens to
// learn which file that is has to be left out.
bool RestartManager::caller_holds(const std::wstring& file) {
    const kvl::Handle own(CreateFileW(file.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION wanted;
    if (!own || !GetFileInformationByHandle(own.get(), &wanted)) {
        return false;
    }
    return std::ranges::any_of(open_handles(), [&](const SYSTEM_HANDLE_ENTRY& entry) {
        const auto handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(entry.HandleValue));
        BY_HANDLE_FILE_INFORMATION found;
        return entry.OwnerPid == GetCurrentProcessId() && handle != own.get() &&
               GetFileType(handle) == FILE_TYPE_DISK &&
               GetFileInformationByHandle(handle, &found) && is_same_file(found, wanted);
    });
}

DWORD RestartManager::list(DWORD session, UINT& needed, UINT& room,
                           RM_PROCESS_INFO* processes) const {
    const std::vector<std::wstring>& files = sessions_.at(session);
    const auto registered = [&](const std::wstring& held) {
        return std::ranges::any_of(files, [&](const std::wstring& file) {
            return _wcsicmp(file.c_str(), held.c_str()) == 0;
        });
    };
    std::vector<RM_PROCESS_INFO> found;
    for (const auto& [held, process] : holders_) {
        if (registered(held)) {
            found.push_back(process);
        }
    }
    if (std::ranges::any_of(files, caller_holds)) {
        found.push_back(caller());
    }
    needed = static_cast<UINT>(found.size());
    if (needed > room) {
        return ERROR_MORE_DATA;
    }
    room = needed;
    std::ranges::copy(found, processes);
    return ERROR_SUCCESS;
}

}  // namespace test
