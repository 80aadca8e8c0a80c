#pragma once

#include <windows.h>

#include <string>

#include "runtime/unique_handle.h"

namespace quords {

// The text of the value with exactly this name in HKLM\path\subkey. A key that does not open sets
// Error::Registry.
bool qzks_RegFindValue(const char* path, const char* subkey, const char* name, std::string& text);

// Whether the subkey's value has exactly this type and text.
bool qzks_RegValueEquals(HKEY key, const char* subkey, const char* name, DWORD type,
                         const char* text);

// Opens the first subkey of root\path for which qzks_RegValueEquals holds.
bool qzks_RegFindSubkeyByValue(HKEY root, const char* path, const char* name, DWORD type,
                               const char* text, kvl::RegKey& found);

// Has Windows Installer remove the product that is registered under this name, and waits for it.
void qzks_MsiUninstallProduct(HKEY root, const char* path, const char* product_name);

}  // namespace quords
