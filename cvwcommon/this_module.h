#pragma once

#include <windows.h>

#include <string>

#include "cvwcommon/status.h"

namespace quords {

// Kept by DllMain.
inline HMODULE this_module = nullptr;

// The full path of this DLL, in UTF-8 where uses_wide_strings() holds. On failure the result is the
// error that was set.
Error qzks_GetModulePath(std::string& path);

// The ANSI path of a module's file, or of the program for null. Empty on failure.
std::string module_file_name(HMODULE module);

}  // namespace quords
