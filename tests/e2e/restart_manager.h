#pragma once

#include <windows.h>

#include <restartmanager.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/replace.h"

namespace test {

constexpr wchar_t kLicenceManagerPath[] =
    L"C:\\Program Files (x86)\\Common Files\\Corvane Shared\\QUOR\\quorlms.exe";

// A Restart Manager that knows who holds which file. Wine's own never finds anybody.
class RestartManager {
public:
    void hold(const std::wstring& file, DWORD process_id, RM_APP_TYPE type = RmConsole,
              const std::wstring& name = L"", const std::wstring& service = L"") {
        RM_PROCESS_INFO process{.Process = {process_id}, .ApplicationType = type};
        name.copy(process.strAppName, CCH_RM_MAX_APP_NAME);
        service.copy(process.strServiceShortName, CCH_RM_MAX_SVC_NAME);
        holders_.emplace_back(file, process);
    }

    [[nodiscard]] std::size_t open_sessions() const { return sessions_.size(); }

private:
    DWORD list(DWORD session, UINT& needed, UINT& room, RM_PROCESS_INFO* processes) const {
        std::vector<RM_PROCESS_INFO> found;
        for (const auto& [held, process] : holders_) {
            if (std::ranges::any_of(sessions_.at(session), [&](const std::wstring& file) {
                    return _wcsicmp(file.c_str(), held.c_str()) == 0;
                })) {
                found.push_back(process);
            }
        }
        needed = static_cast<UINT>(found.size());
        if (needed > room) {
            return ERROR_MORE_DATA;
        }
        room = needed;
        std::ranges::copy(found, processes);
        return ERROR_SUCCESS;
    }

    std::vector<std::pair<std::wstring, RM_PROCESS_INFO>> holders_;
    std::map<DWORD, std::vector<std::wstring>> sessions_;  // The registered files of each.
    DWORD next_session_ = 0;

    REPLACED(RmStartSession) start_{[this](DWORD* session, DWORD, WCHAR* key) -> DWORD {
        std::fill_n(key, CCH_RM_SESSION_KEY + 1, L'\0');
        *session = next_session_++;
        sessions_[*session] = {};
        return ERROR_SUCCESS;
    }};
    REPLACED(RmRegisterResources) register_{
        [this](DWORD session, UINT count, LPCWSTR* files, auto...) -> DWORD {
            std::copy_n(files, count, std::back_inserter(sessions_.at(session)));
            return ERROR_SUCCESS;
        }};
    REPLACED(RmGetList) list_{[this](DWORD session, UINT* needed, UINT* room,
                                     RM_PROCESS_INFO* processes, DWORD* reasons) {
        *reasons = RmRebootReasonNone;
        return list(session, *needed, *room, processes);
    }};
    REPLACED(RmEndSession) end_{[this](DWORD session) -> DWORD {
        return sessions_.erase(session) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    }};
};

}  // namespace test
