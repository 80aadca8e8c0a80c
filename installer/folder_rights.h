#pragma once

#include <windows.h>

#include <string>

namespace quords {

// Lets everyone read the folder (ANSI path) and gives Administrators full control, taking ownership
// when that is the only way. A folder that does not exist is fine. Failures are only logged.
bool qzks_SetFolderRights(const std::string& folder);

// True also for a privilege that the token does not hold.
bool SetPrivilege(HANDLE token, const char* privilege, bool enable);

}  // namespace quords
