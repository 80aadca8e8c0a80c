#pragma once

// The event trace that the vantry driver writes. Its autologger key belongs to the driver: nothing
// here creates it.

#include <windows.h>

#include <cstdint>
#include <string>

#include "cvwcommon/status.h"

namespace quords {

// What a trace step gives when it did not get as far as asking Windows.
constexpr ULONG kTraceNotPrepared = 1;

// The folder of the trace files.
Status GetETLPathString(std::string& folder);

// Starts the session on the next of its 16 files. 0, kTraceNotPrepared or a Windows error.
ULONG StartTraceSession();

// Stops the session, whichever process started it. Results as above.
ULONG StopTraceSession();

// The two steps above as an install or uninstall runs them: only on a Windows that has the trace,
// and with an outcome that is only logged. The start makes the folder first; for a driver that an
// earlier call started, it leaves a session that runs already as it is.
enum class TraceStart { Always, UnlessRunning };
void start_trace_for(const std::string& service_name, TraceStart start = TraceStart::Always);
void stop_trace(const char* success_line);

// Moves the autologger's "Status" from 0 to 1. Does nothing for another service.
void BumpVantryAutologgerStatus(const std::string& service_name);

// The version of Windows as a version word. Always true.
bool qzks_GetVersionWord(std::uint32_t& version);

}  // namespace quords
