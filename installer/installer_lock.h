#pragma once

#include <atomic>

#include "runtime/unique_handle.h"

namespace quords {

// One export's claim to be the only one at work in this Windows session. It lasts as long as this
// object.
class InstallerLock {
public:
    InstallerLock() = default;
    InstallerLock(const InstallerLock&) = delete;
    InstallerLock& operator=(const InstallerLock&) = delete;
    ~InstallerLock();

    // False, at once, when another call in any process has the claim. Only the first call asks;
    // later ones repeat its answer, so that all steps of an export agree.
    [[nodiscard]] bool acquire();

    // Whether another call of this process has the claim, so that the log and the last-error
    // record are that call's.
    [[nodiscard]] bool held_by_another_call() const;

    // Whether this call asked for the claim and was refused it.
    [[nodiscard]] bool refused() const { return state_ == State::Refused; }

private:
    enum class State { NotAsked, Granted, Refused };

    static inline std::atomic<int> granted_here_{0};

    State state_ = State::NotAsked;
    kvl::Handle mutex_;
};

}  // namespace quords
