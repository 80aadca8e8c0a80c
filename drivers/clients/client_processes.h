#pragma once

// The other processes that hold the Brenmoth driver open, as records for the exports' callers.
// Sizes are in bytes. Only get_client_processes logs or sets an error.

#include <cstdint>
#include <span>

#include "cvwcommon/status.h"
#include "quords.h"

namespace quords {

// What the functions that give a size answer when the listing fails.
constexpr std::uint32_t kClientListFailed = 0xFFFFFFFF;

// The work of quords_GetClientProcess. Null records have no room, so a call without them answers
// BufferTooSmall exactly when there are clients. `size` becomes what the records need.
Status get_client_processes(quords_process* records, std::uint32_t& size);

// These two give 0 or -1, and set `size` to what the records need. A size of 0 only asks for that;
// any other that is too small gets the records that fit, and -1. Outside the NT family -1.
int Cvw_GetClientProcesses(quords_process* records, std::uint32_t& size);
int Cvw_FillClientProcessRecords(quords_process* records, std::uint32_t& size);

// What the records need. Outside the NT family the first gives 0, the second kClientListFailed.
std::uint32_t Cvw_GetClientProcessBytes();
std::uint32_t QDDGetClientProcessSize();

// Ends the listed processes; an id of 0 is passed over. 0 when all are gone, and outside the NT
// family; -1 when one is left.
int Cvw_KillClientProcesses(std::span<const quords_process> records);

}  // namespace quords
