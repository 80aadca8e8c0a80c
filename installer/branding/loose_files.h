#pragma once

// The vendor files that an unbranded package finds in the current folder.

#include <string>

namespace quords {

enum class LibraryResult {
    NothingDone = -1,  // None was found, or one was not newer and its copy cannot be deleted.
    Success = 0,       // It is installed and the licence manager restarted, or it was not newer.
    Failure = 1,       // The error is set.
};

// Installs the first vendor library that is found, provided that its signature is trusted.
LibraryResult qzks_InstallVendorLibrary();

// The full UTF-8 path of the first file that matches; empty when there is none.
std::string find_in_current_folder(const char* pattern);

}  // namespace quords
