#include "runtime/fatal_error.h"

#include <windows.h>

#include <array>
#include <cstdlib>

#include "runtime/entry_point.h"
#include "runtime/system_library.h"
#include "runtime/unique_handle.h"

namespace {

constexpr const char* kProductName = "Mardoven QUOR";
constexpr const char* kEventSource = "quorlms";
constexpr DWORD kFatalEventId = 0xC0070003;
constexpr UINT kFatalExitCode = 1;

void report_event(const char* message) {
    const kvl::Module library(kvl_load_system_library("ADVAPI32.DLL"));
    KVL_ENTRY_POINT(RegisterEventSourceA);
    KVL_ENTRY_POINT(ReportEventA);
    KVL_ENTRY_POINT(DeregisterEventSource);
    if (!kvl::bind_all(library.get(), RegisterEventSourceA, ReportEventA, DeregisterEventSource)) {
        return;
    }
    if (const HANDLE source = RegisterEventSourceA(nullptr, kEventSource); source != nullptr) {
        const kvl::ScopeGuard deregister([&] { DeregisterEventSource(source); });
        std::array strings{kProductName, message};
        ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, kFatalEventId, nullptr, WORD{strings.size()},
                     0, strings.data(), nullptr);
    }
}

void show_message(const char* message) {
    const kvl::Module library(kvl_load_system_library("USER32.DLL"));
    KVL_ENTRY_POINT(MessageBoxA);
    if (MessageBoxA.bind(library.get())) {
        MessageBoxA(nullptr, message, kProductName, MB_OK | MB_ICONSTOP);
    }
}

}  // namespace

void kvl_fatal_error(const char* message) {
    OutputDebugStringA(message);
    report_event(message);
    show_message(message);
    TerminateProcess(GetCurrentProcess(), kFatalExitCode);
    std::abort();  // not reached
}
