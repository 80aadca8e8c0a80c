#pragma once

// The list of virtual device drivers that 16-bit programs load: the value "VDD" of a key below
// HKEY_LOCAL_MACHINE. Other vendors' entries stand there too, so a list that cannot be read whole
// (5000 bytes at most) is never written.

#include <cstdint>
#include <string>

#include "cvwcommon/status.h"

namespace quords {

// Drops each entry that, in upper case, contains the name. An empty name drops none.
Status qzks_RemoveVddEntry(const std::string& key_path, const std::string& upper_case_name);

// Appends the name in place of our own earlier entry. A missing key or list is created.
Status qzks_AddVddEntry(const std::string& key_path, const std::string& name);

// Drops our own entry from the list in its usual place. Sets no error.
bool qzks_RemoveZkVddEntry(std::uint32_t& windows_error);

}  // namespace quords
