#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "runtime/unique_handle.h"

namespace quords {

struct ProcessOptions {
    bool hidden = false;
    DWORD creation_flags = 0;
};

// Starts exactly the file `program`, a full path; the command line is only what that program is
// told, so a blank in it cannot select another file. Empty on failure, with the last error set.
kvl::Handle start_process(const std::string& program, std::string command_line,
                          ProcessOptions options = {});

// The process's exit code; nothing when the time ran out or the code cannot be read.
std::optional<DWORD> wait_for_exit(const kvl::Handle& process, DWORD milliseconds = INFINITE);

}  // namespace quords
