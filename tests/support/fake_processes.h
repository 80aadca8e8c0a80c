#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/replace.h"

namespace test {

// Notes the processes that are started, in place of running them.
class FakeProcesses {
public:
    struct Start {
        std::string program;
        std::string command;
        DWORD flags;
        bool hidden;
    };

    [[nodiscard]] std::vector<std::string> commands() const {
        std::vector<std::string> all;
        for (const Start& start : starts) {
            all.push_back(start.command);
        }
        return all;
    }

    std::vector<Start> starts;  // With those that failed.
    DWORD start_error = ERROR_SUCCESS;
    DWORD exit_code = 0;

private:
    REPLACED(CreateProcessA) create_{[this](const char* program, char* command, auto, auto, BOOL,
                                            DWORD flags, auto, auto, STARTUPINFOA* startup,
                                            PROCESS_INFORMATION* process) {
        starts.push_back(
            {program != nullptr ? program : "", command, flags,
             (startup->dwFlags & STARTF_USESHOWWINDOW) != 0 && startup->wShowWindow == SW_HIDE});
        if (start_error != ERROR_SUCCESS) {
            SetLastError(start_error);
            return FALSE;
        }
        // To a wait, a set event is a process that has ended.
        *process = {.hProcess = CreateEventA(nullptr, TRUE, TRUE, nullptr),
                    .hThread = CreateEventA(nullptr, TRUE, TRUE, nullptr)};
        return TRUE;
    }};
    REPLACED(GetExitCodeProcess) exit_code_{[this](HANDLE process, DWORD* code) {
        if (!GetExitCodeProcess(process, code)) {
            *code = exit_code;
        }
        return TRUE;
    }};
};

}  // namespace test
