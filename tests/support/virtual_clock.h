#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "tests/support/replace.h"

namespace test {

// Makes Sleep free: it only moves the tick count and the system time forward. Real time still
// passes as well. Sleep stays real inside `on_sleep`, which is where the world gets to change.
class VirtualClock {
public:
    explicit VirtualClock(std::function<void()> on_sleep = {});
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
    ~VirtualClock() { --clocks_; }

    // Whether a Sleep now is free.
    [[nodiscard]] static bool in_force() { return clocks_ != 0; }

    // The milliseconds that all clocks have skipped: a time in which only the waits of the code
    // under test pass, and not the real time that a busy machine takes for its work.
    [[nodiscard]] static DWORD skipped_by_all() { return skipped_by_all_; }

    void advance(DWORD milliseconds) {
        skipped_ += milliseconds;
        skipped_by_all_ += milliseconds;
    }

    // The length of each Sleep so far, and their sum with the advances.
    std::vector<DWORD> sleeps;
    [[nodiscard]] DWORD skipped() const { return skipped_; }

private:
    static inline std::atomic<int> clocks_ = 0;
    static inline std::atomic<DWORD> skipped_by_all_ = 0;

    std::atomic<DWORD> skipped_ = 0;
    REPLACED(Sleep) sleep_;
    REPLACED(GetTickCount) tick_count_;
    REPLACED(GetSystemTime) system_time_;
};

// Polls in real time, whatever clock is in force. False after a minute.
[[nodiscard]] bool eventually(const std::function<bool()>& condition);

// The real service manager, through a function that the product does not call and so no test
// replaces. It stays open, because Wine then serves all other handles over the same connection.
SC_HANDLE service_manager();

// Waits until no real service is starting or stopping: the `on_sleep` of a test that has some.
void settle_services();

}  // namespace test
