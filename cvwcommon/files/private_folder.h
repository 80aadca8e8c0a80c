#pragma once

#include <string>

#include "runtime/unique_handle.h"

namespace quords {

// Makes a new folder in `parent` that only Administrators and SYSTEM can use, and the caller when
// not elevated. Nobody can rename or remove it from its first moment until the handle is closed.
// Empty on failure, with the last error set: ERROR_ALREADY_EXISTS when the name is taken.
kvl::Handle create_private_folder(const std::wstring& parent, std::wstring name);

}  // namespace quords
