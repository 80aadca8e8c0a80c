#pragma once

#include "runtime/unique_handle.h"

namespace quords {

// One export's claim to be the only one at work in this Windows session. It lasts as long as this
// object.
class InstallerLock {
public:
    InstallerLock() = default;
    InstallerLock(const InstallerLock&) = delete;
    InstallerLock& operator=(const InstallerLock&) = delete;

    // False, at once, when another call in any process has the claim. Only the first call asks;
    // later ones repeat its answer, so that all steps of an export agree.
    [[nodiscard]] bool acquire();

    // Whether this call holds the mutex, and so knows that no other call runs in this session. A
    // call that goes on without the mutex, because it could not be made, knows nothing of others.
    [[nodiscard]] bool runs_alone() const { return state_ == State::Granted && mutex_; }

    // Whether this call asked for the claim and was refused it.
    [[nodiscard]] bool refused() const { return state_ == State::Refused; }

private:
    enum class State { NotAsked, Granted, Refused };

    State state_ = State::NotAsked;
    kvl::Handle mutex_;
};

}  // namespace quords
