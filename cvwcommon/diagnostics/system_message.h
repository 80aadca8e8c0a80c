#pragma once

#include "runtime/unique_handle.h"

namespace quords {

// The system's text for a Windows error, in the user's language. Empty when it has none. Keeps the
// thread's last error.
kvl::LocalBlock<char> system_message(DWORD error);

}  // namespace quords
