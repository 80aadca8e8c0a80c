#pragma once

// Asks the Brenmoth driver which processes hold it open. The caller itself is never among them.

#include <cstddef>
#include <cstdint>
#include <span>

#include "drivers/clients/client_pid.h"

namespace quords {

// The driver's reply has room for no more.
constexpr std::size_t kMaxClients = 30;

// 0 on failure.
std::uint32_t Cvw_GetClientProcessCount(ClientError& error);

// Fills the entries and gives their number; 0 on failure. A name that cannot be found becomes
// "<could not determine name>": `error` may then say why, but the clients are still listed.
std::uint32_t Cvw_GetClientPids(bool with_names, std::span<ClientPid> entries, ClientError& error);

}  // namespace quords
