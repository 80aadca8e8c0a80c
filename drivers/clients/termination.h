#pragma once

#include <cstdint>
#include <span>

namespace quords {

constexpr std::uint32_t kProcessNotEnded = 0x2010007;

using KillFailureCallback = void (*)(std::uint32_t code, std::uint32_t process_id);

// Asks each visible window of a process to close, and then terminates the process. One that is
// still there five seconds later is reported to the callback, which may be null, as
// kProcessNotEnded. One call at a time.
void Cvw_TerminateProcesses(std::span<const std::uint32_t> process_ids,
                            KillFailureCallback on_failure);

}  // namespace quords
