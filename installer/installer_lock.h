#pragma once

#include "runtime/unique_handle.h"

namespace quords {

// One export's claim to be the only one at work in this Windows session. It lasts as long as this
// object.
class InstallerLock {
public:
    // False, at once, when another call in any process has the claim. Only the first call asks;
    // later ones repeat its answer, so that all steps of an export agree.
    [[nodiscard]] bool acquire();

private:
    enum class State { NotAsked, Granted, Refused };

    State state_ = State::NotAsked;
    kvl::Handle mutex_;
};

}  // namespace quords
