#pragma once

// Tells the debugger, the event log and the user, and then ends the process with code 1 without
// running any clean-up.
[[noreturn]] void kvl_fatal_error(const char* message);
