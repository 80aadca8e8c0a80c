#pragma once

#include <cstdint>
#include <span>

#include "cvwcommon/status.h"
#include "quords.h"

namespace quords {

// Asks the Restart Manager who holds the licence manager's program, in its present place or its old
// one; a place whose path cannot be built is left out, and only when neither can be is that an
// error. `size` is written only with BufferTooSmall. A Restart Manager that is missing or refuses
// sets no error.
Status list_locking_processes(std::span<quords_process> records, std::uint32_t& size);

}  // namespace quords
