#pragma once

#include <windows.h>

#include <restartmanager.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/replace.h"

namespace test {

constexpr wchar_t kLicenceManagerPath[] =
    L"C:\\Program Files (x86)\\Common Files\\Corvane Shared\\QUOR\\quorlms.exe";

// A Restart Manager that knows who holds which file. Wine's own never finds anybody. As on
// Windows, the caller of RmGetList is listed too when it has one of the files open, and each
// process comes with its start time, which tells it from a later one of the same id.
class RestartManager {
public:
    // The process must run: Windows lists no other.
    void hold(const std::wstring& file, DWORD process_id, RM_APP_TYPE type = RmConsole,
              const std::wstring& name = L"", const std::wstring& service = L"");

    [[nodiscard]] std::size_t open_sessions() const { return sessions_.size(); }

private:
    static RM_PROCESS_INFO described(HANDLE process, DWORD process_id, RM_APP_TYPE type,
                                     const std::wstring& name, const std::wstring& service);
    static RM_PROCESS_INFO caller();
    static bool caller_holds(const std::wstring& file);

    DWORD list(DWORD session, UINT& needed, UINT& room, RM_PROCESS_INFO* processes) const;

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
