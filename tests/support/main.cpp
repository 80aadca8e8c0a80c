#include <gmock/gmock.h>

#include <cstdio>

#include "tests/support/file_rules.h"
#include "tests/support/replace.h"

namespace {

constexpr UINT kCrashed = 70;

LONG WINAPI report_crash(EXCEPTION_POINTERS* crash) {
    std::fflush(stdout);
    std::fprintf(stderr, "Crashed with exception 0x%lx at %p\n",
                 crash->ExceptionRecord->ExceptionCode, crash->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(report_crash);
    test::detail::route_imports(GetModuleHandleA(nullptr));
    const test::FileRules file_rules;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
