#pragma once

// What client_program.exe and the tests that start it agree on.

#include <windows.h>

namespace test {

// The program's one argument, as a character.
enum class ClientWindow : char {
    Hidden = 'h',    // It would exit if asked.
    Obedient = 'o',  // Visible; exits when asked to close.
    Stubborn = 's',  // Visible; answers, and stays.
    Frozen = 'f',    // Visible; never answers.
};

constexpr DWORD kClosedByRequest = 7;  // The exit code.
constexpr char kClientReadyEvent[] = "client_program_ready";

}  // namespace test
