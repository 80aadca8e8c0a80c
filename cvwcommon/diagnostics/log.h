#pragma once

// The setup log. Logging never fails visibly, never allocates and keeps the thread's last error.

#include <source_location>
#include <string>
#include <string_view>

#include "cvwcommon/diagnostics/format.h"

namespace quords {

enum class Level {
    Verbose = 0,  // Written only while the verbose-log flag is set.
    Always = 1,
};

// A value together with the place in the source that named it.
template <class T>
struct Located {
    Located(T named, std::source_location place = std::source_location::current())
        : value(named), where(place) {}

    T value;
    std::source_location where;
};

// Opens the file for appending, in place of any open log, and writes the line that names the
// Windows version. False when it cannot be opened; nothing is logged then.
bool qzks_OpenLog(const std::string& path);

// Calls on other threads may log at the same time, so each call uses "cvwdrvsetup.log" in the
// Windows folder for as long as it runs: the log is open while any call uses it. A use begins with
// the line that names the Windows version; the first opens the file afresh.
void open_setup_log();
// Ends a use. The last one closes the log, and so does this when nobody uses it.
void close_log();

// A call's use of the setup log.
class SetupLogUse {
public:
    SetupLogUse() { open_setup_log(); }
    SetupLogUse(const SetupLogUse&) = delete;
    SetupLogUse& operator=(const SetupLogUse&) = delete;
    ~SetupLogUse() { close_log(); }
};

// Opens the setup log unless a log is open, without a use: it stays open until a call's use ends.
void keep_setup_log_open();
bool is_log_open();

// Appends the text as it is, followed by the source position.
void qzks_WriteLogLine(const std::source_location& where, std::string_view text);

void log_formatted(const Located<Level>& level, const char* format, FormatArgs args);

// Appends a time-stamped line. The format is that of TextWriter.
template <class... Args>
void qzks_Log(const Located<Level>& level, const char* format, const Args&... args) {
    log_formatted(level, format, {args...});
}

// Logs the system's text for the thread's last error.
void qzks_LogWinError(const std::source_location& where = std::source_location::current());

}  // namespace quords
