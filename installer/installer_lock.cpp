#include "installer/installer_lock.h"

namespace quords {
namespace {

constexpr char kMutexName[] = "quordinstmutex_dll_x64";

}  // namespace

// Nobody waits for the mutex: that it exists is the claim. So a refused caller lets go of it at
// once. A mutex that exists but may not be opened is another's claim too; a caller that cannot
// create it for any other reason goes on without.
bool InstallerLock::acquire() {
    if (state_ == State::NotAsked) {
        SetLastError(ERROR_SUCCESS);
        mutex_.reset(CreateMutexA(nullptr, TRUE, kMutexName));
        const DWORD error = GetLastError();
        const bool taken = mutex_ ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
        state_ = taken ? State::Refused : State::Granted;
    }
    if (state_ == State::Refused) {
        mutex_.reset();
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    return state_ == State::Granted;
}

}  // namespace quords
