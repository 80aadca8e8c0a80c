#include "installer/installer_lock.h"

namespace quords {
namespace {

constexpr char kMutexName[] = "quordinstmutex_dll_x64";

}  // namespace

// Nobody waits for the mutex: that it exists is the claim. So a refused caller lets go of it at
// once, and one that cannot create it at all goes on without.
bool InstallerLock::acquire() {
    if (state_ == State::NotAsked) {
        SetLastError(ERROR_SUCCESS);
        mutex_.reset(CreateMutexA(nullptr, TRUE, kMutexName));
        state_ = mutex_ && GetLastError() == ERROR_ALREADY_EXISTS ? State::Refused : State::Granted;
    }
    if (state_ == State::Refused) {
        mutex_.reset();
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    return state_ == State::Granted;
}

}  // namespace quords
