#pragma once

#include <windows.h>

#include "runtime/unique_handle.h"

namespace quords {

inline void free_sid(PSID sid) {
    FreeSid(sid);
}
using Sid = kvl::UniqueHandle<PSID, free_sid>;

// Empty on failure.
Sid administrators_sid();

// The token of the calling thread, or of the process when the thread has none. Empty on failure.
kvl::Handle open_caller_token(DWORD access);

// Whether the caller acts as a member of Administrators. An unelevated member does not.
bool qzks_IsAdmin();

}  // namespace quords
