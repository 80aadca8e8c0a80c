#include "tests/e2e/reliability/setup_process.h"

#include <cstdlib>
#include <string_view>

#include "tests/e2e/reliability/stage.h"
#include "tests/e2e/reliability/watched_calls.h"

int main(int argc, char** argv) {
    using namespace test;
    detail::route_imports(GetModuleHandleA(nullptr));
    int calls_left = argc > 2 ? std::atoi(argv[2]) : 0;
    const FakeWindows windows(kWindows10);
    Stage stage;
    const auto count_down = [&](const char*) {
        if (stage.is_dll_working() && --calls_left == 0) {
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
