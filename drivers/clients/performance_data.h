#pragma once

#include <cstddef>
#include <span>

#include "drivers/clients/client_pid.h"

namespace quords {

// Names each client that a block of Windows performance data has an instance for; the others keep
// the name they have. Nothing in the block is trusted: a walk ends at the first damaged record.
ClientError name_from_performance_data(std::span<const std::byte> block,
                                       std::span<ClientPid> clients);

}  // namespace quords
