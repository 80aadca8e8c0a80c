#pragma once

// setup_process.exe is a setup program in a process of its own:
//     setup_process install|uninstall [[FUNCTION:]N]
// With N, the process is killed at the N-th file or service call that the DLL makes, or at the N-th
// call of FUNCTION. Else its exit code is exit_code_of() the outcome.

#include "tests/e2e/dll.h"

namespace test {

constexpr unsigned kKilled = 0xDEAD;

constexpr unsigned exit_code_of(Outcome outcome) {
    return outcome.status << 8 | outcome.error;
}

}  // namespace test
