#include "cvwcommon/diagnostics/log.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "cvwcommon/diagnostics/system_message.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/process_flags.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

constexpr std::size_t kMessageSize = 8192;
constexpr std::size_t kPositionSize = 256;
constexpr std::string_view kLineEnd = "\r\n";

struct StartLine {
    OsClass os;
    const char* format;
};

constexpr auto kStartLines = std::to_array<StartLine>({
    {OsClass::Win95, "Running on Win95\n"},
    {OsClass::Win98, "Running on Win98\n"},
    {OsClass::WinMe, "Running on Win Me\n"},
    {OsClass::Nt4, "Running on Win NT 4\n"},
    {OsClass::Win2000, "Running on Win 2000\n"},
    {OsClass::Xp, "Running on Win XP %s \n"},
    {OsClass::Server2003, "Running on Win 2003 %s \n"},
    {OsClass::Vista, "Running on VISTA %s \n"},
    {OsClass::Server2008, "Running on Win 2008 %s \n"},
    {OsClass::Win7, "Running on Win 7 %s \n"},
    {OsClass::Server2008R2, "Running on Win 2008 R2 %s \n"},
    {OsClass::Win8, "Running on Win 8 %s \n"},
    {OsClass::Win10, "Running on Win 10 %s \n"},
    {OsClass::Server2016, "Running on Win 2016 %s \n"},
});

// Calls on several threads share the log. One lock covers its handle, its users and each write, so
// that no handle is replaced under a writer, leaked or closed twice. The lock is made at its first
// use, not by the constructor of a static object, whose place among the others' is not fixed, and
// not in DllMain. It is a critical section because XP has no slim locks, and because the writer of
// the start line comes in again.
class LogLock {
public:
    constexpr LogLock() = default;
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;
    ~LogLock() {
        if (state_ == State::Made) {
            DeleteCriticalSection(&section_);
        }
    }

    // False only when the lock could not be made: on XP when memory runs out.
    bool enter() {
        const auto kept = kvl::keep_last_error();
        for (State state = state_.load(); state != State::Made; state = state_.load()) {
            if (state == State::None && state_.compare_exchange_strong(state, State::Making)) {
                const bool made = InitializeCriticalSectionAndSpinCount(&section_, 0) != FALSE;
                state_ = made ? State::Made : State::None;
                if (!made) {
                    return false;
                }
            } else if (state == State::Making) {
                SwitchToThread();  // The maker is a few instructions from its end.
            }
        }
        EnterCriticalSection(&section_);
        return true;
    }

    void leave() { LeaveCriticalSection(&section_); }

private:
    enum class State { None, Making, Made };

    std::atomic<State> state_ = State::None;
    CRITICAL_SECTION section_{};
};

constinit LogLock log_lock;

class Locked {
public:
    Locked() : entered_(log_lock.enter()) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() {
        if (entered_) {
            log_lock.leave();
        }
    }

    explicit operator bool() const { return entered_; }

private:
    bool entered_;
};

// Under the lock.
kvl::Handle log_file;
int log_users = 0;

void log_start_line() {
    const OsClass os = qzks_GetOsClass();
    const auto* line = std::ranges::find_if(
        kStartLines, [os](const StartLine& known) { return is_any_of(os, known.os); });
    if (line == kStartLines.end()) {
        qzks_Log(Level::Always, "Running on unknown windows %d\n", os);
    } else {
        qzks_Log(Level::Always, line->format, is_any_of(os, OsClass::X64) ? "X64" : "");
    }
}

// Under the lock.
void replace_log(const std::string& path) {
    // Without FILE_WRITE_DATA each write goes to the end, wherever another process has moved that.
    log_file.reset(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr));
    log_start_line();
}

std::string setup_log_path() {
    return windows_path("cvwdrvsetup.log");
}

}  // namespace

bool qzks_OpenLog(const std::string& path) {
    const Locked locked;
    if (locked) {
        replace_log(path);
    }
    return locked && log_file;
}

void open_setup_log() {
    const std::string path = setup_log_path();
    const Locked locked;
    if (!locked) {
        return;
    }
    // The first user opens it afresh, in place of one that a maintenance export left open.
    if (log_users++ == 0 || !log_file) {
        replace_log(path);
    } else {
        log_start_line();
    }
}

void close_log() {
    const Locked locked;
    if (locked && (log_users == 0 || --log_users == 0)) {
        log_file.reset();
    }
}

void keep_setup_log_open() {
    const std::string path = setup_log_path();
    const Locked locked;
    if (locked && !log_file) {
        replace_log(path);
    }
}

bool is_log_open() {
    const Locked locked;
    return locked && log_file;
}

void qzks_WriteLogLine(const std::source_location& where, std::string_view text) {
    const auto kept = kvl::keep_last_error();
    std::array<char, kPositionSize> position;
    TextWriter(position).format(" %s,%d,", {where.file_name(), where.line()});

    // One write, so that no other process's line can land inside this one.
    std::array<char, kMessageSize + kPositionSize + kLineEnd.size()> buffer;
    TextWriter line(buffer);
    line.append(text.substr(0, kMessageSize - 1)).append(position.data()).append(kLineEnd);
    DWORD written = 0;
    const Locked locked;
    if (!locked || !log_file) {
        return;
    }
    WriteFile(log_file.get(), buffer.data(), static_cast<DWORD>(line.text().size()), &written,
              nullptr);
}

void log_formatted(const Located<Level>& level, const char* format, FormatArgs args) {
    if (level.value == Level::Verbose && !process_flags.verbose_log) {
        return;
    }
    const auto kept = kvl::keep_last_error();
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::array<char, kMessageSize> buffer;
    TextWriter message(buffer);
    message.format("[%d/%d/%d-%d:%d:%d]",
                   {now.wDay, now.wMonth, now.wYear, now.wHour, now.wMinute, now.wSecond});
    qzks_WriteLogLine(level.where, message.format(format, args).text());
}

void qzks_LogWinError(const std::source_location& where) {
    if (const auto text = system_message(GetLastError())) {
        qzks_WriteLogLine(where, text.get());
    }
}

}  // namespace quords
