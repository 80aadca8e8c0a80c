#include "drivers/clients/termination.h"

#include <windows.h>

#include <vector>

#include "runtime/unique_handle.h"

namespace quords {
namespace {

constexpr DWORD kCloseStepMs = 100;
constexpr DWORD kCloseLimitMs = 5000;
constexpr DWORD kExitLimitMs = 5000;
constexpr UINT kTerminatedExitCode = 255;

kvl::Handle close_event;
int unanswered_requests = 0;

void CALLBACK Cvw_CloseWindowCallback(HWND /*window*/, UINT /*message*/, ULONG_PTR /*data*/,
                                      LRESULT /*result*/) {
    --unanswered_requests;
    if (close_event) {
        SetEvent(close_event.get());
    }
}

// Windows runs the completion routine only while this thread looks at its messages. The host's own
// messages stay in the queue.
void receive_answers() {
    MSG message;
    PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE);
}

void ask_to_close(HWND window) {
    SetForegroundWindow(window);
    ResetEvent(close_event.get());
    if (!SendMessageCallbackA(window, WM_CLOSE, 0, 0, Cvw_CloseWindowCallback, 0)) {
        return;
    }
    ++unanswered_requests;
    for (DWORD waited = 0; waited < kCloseLimitMs; waited += kCloseStepMs) {
        receive_answers();
        if (WaitForSingleObject(close_event.get(), kCloseStepMs) != WAIT_TIMEOUT) {
            return;
        }
    }
}

BOOL CALLBACK Cvw_CloseProcessWindows(HWND window, LPARAM process_id) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process_id && IsWindowVisible(window)) {
        ask_to_close(window);
    }
    return TRUE;
}

bool exits_in_time(const kvl::Handle& process) {
    return process && WaitForSingleObject(process.get(), kExitLimitMs) == WAIT_OBJECT_0;
}

// A listed process, held from before the first of the list is asked to close: while a handle is
// open its id cannot pass to another process, however long the others take.
struct Listed {
    std::uint32_t id;
    kvl::Handle process;
    bool may_terminate = true;
    bool absent = false;
};

Listed hold(std::uint32_t id) {
    Listed listed{id, kvl::Handle(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id))};
    if (!listed.process) {
        listed.may_terminate = false;
        listed.absent = GetLastError() == ERROR_INVALID_PARAMETER;
        if (!listed.absent) {
            listed.process.reset(OpenProcess(SYNCHRONIZE, FALSE, id));
        }
    }
    return listed;
}

bool end_process(const Listed& listed) {
    if (listed.absent) {
        return true;
    }
    // Without a handle the id could already name another process, whose windows are not ours.
    if (!listed.process) {
        return false;
    }
    EnumWindows(Cvw_CloseProcessWindows, listed.id);
    if (listed.may_terminate) {
        // This fails for a process that is already exiting, so the wait alone decides.
        TerminateProcess(listed.process.get(), kTerminatedExitCode);
    }
    return exits_in_time(listed.process);
}

// A window that survived may answer at any later time, and the completion routine must still be
// there even if the host has freed the DLL by then.
void outlive_unanswered_requests() {
    if (unanswered_requests > 0) {
        receive_answers();
    }
    if (unanswered_requests > 0) {
        HMODULE module = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<const char*>(&unanswered_requests), &module);
    }
}

}  // namespace

void Cvw_TerminateProcesses(std::span<const std::uint32_t> process_ids,
                            KillFailureCallback on_failure) {
    close_event.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    const kvl::ScopeGuard finish([] {
        close_event.reset();
        outlive_unanswered_requests();
    });
    std::vector<Listed> listed;
    listed.reserve(process_ids.size());
    for (const std::uint32_t id : process_ids) {
        listed.push_back(hold(id));
    }
    for (const Listed& process : listed) {
        if (!end_process(process) && on_failure != nullptr) {
            on_failure(kProcessNotEnded, process.id);
        }
    }
}

}  // namespace quords
