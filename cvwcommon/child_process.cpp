#include "cvwcommon/child_process.h"

namespace quords {

kvl::Handle start_process(const std::string& program, std::string command_line,
                          ProcessOptions options) {
    STARTUPINFOA startup{.cb = sizeof(startup)};
    if (options.hidden) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        options.creation_flags, nullptr, nullptr, &startup, &started)) {
        return {};
    }
    const kvl::Handle thread(started.hThread);
    return kvl::Handle(started.hProcess);
}

std::optional<DWORD> wait_for_exit(const kvl::Handle& process, DWORD milliseconds) {
    DWORD code = 0;
    if (WaitForSingleObject(process.get(), milliseconds) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &code)) {
        return std::nullopt;
    }
    return code;
}

}  // namespace quords
