#pragma once

#include <windows.h>

// Loads a DLL from the system folder and from nowhere else. Null on failure, with the last error as
// the failing call left it. The caller frees the module.
HMODULE kvl_load_system_library(const char* name);
