#pragma once

#include <cstdint>
#include <span>

namespace quords {

constexpr std::uint32_t kProcessNotEnded = 0x2010007;

using KillFailureCallback = void (*)(std::uint32_t code, std::uint32_t process_id);

// Opens every listed process first, so that no id can pass to another process meanwhile. Then asks
// each visible window of a process to close, and terminates the process. One that is still there
// five seconds later, or that could not be opened, is reported to the callback, which may be null,
// as kProcessNotEnded. One call at a time.
void Cvw_TerminateProcesses(std::span<const std::uint32_t> process_ids,
                            KillFailureCallback on_failure);

}  // namespace quords
