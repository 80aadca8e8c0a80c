#include "tests/e2e/reliability/setup_process.h"

#include <cstdlib>
#include <string_view>

#include "tests/e2e/reliability/stage.h"
#include "tests/e2e/reliability/watched_calls.h"

int main(int argc, char** argv) {
    using namespace test;
    detail::route_imports(GetModuleHandleA(nullptr));
    const std::string_view kill_at = argc > 2 ? argv[2] : "";
    const std::size_t colon = kill_at.find(':');
    const std::string_view only = colon == std::string_view::npos ? "" : kill_at.substr(0, colon);
    int calls_left = std::atoi(argc > 2 ? argv[2] + (only.empty() ? 0 : colon + 1) : "0");
    const FakeWindows windows(kWindows10);
    Stage stage;
    const auto count_down = [&](const char* function) {
        const bool counts = only.empty() || only == function;
        if (stage.is_dll_working() && counts && --calls_left == 0) {
            TerminateProcess(GetCurrentProcess(), kKilled);
        }
        return false;
    };
    const WatchedCalls files(CallKind::File, count_down);
    const WatchedCalls services(CallKind::Service, count_down);
    load_dll(built_package("sample"));
    return static_cast<int>(
        exit_code_of(stage.run(argv[1] == std::string_view("install") ? install : uninstall)));
}
