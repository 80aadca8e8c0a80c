#pragma once

// The registry in its native view. Paths without a parent key are below HKEY_LOCAL_MACHINE.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cvwcommon/status.h"
#include "runtime/unique_handle.h"

namespace quords {

// ---- Plain access. These log nothing, and on failure the thread's last error holds the reason.

// Whether a registry function succeeded; if not, its status becomes the thread's last error.
bool registry_ok(LSTATUS status);

// The path of a subkey below its root.
std::string key_path(const char* root, const char* subkey);

kvl::RegKey open_key(HKEY parent, const char* path, REGSAM access);
kvl::RegKey create_key(HKEY parent, const char* path, REGSAM access, DWORD* disposition = nullptr);

struct RegValue {
    // The data up to its first NUL.
    [[nodiscard]] std::string text() const { return data.substr(0, data.find('\0')); }

    DWORD type = REG_NONE;
    std::string data;
};

std::optional<RegValue> read_value(HKEY key, const char* name);

// Any value of up to four bytes, whatever its type.
std::optional<std::uint32_t> read_dword(HKEY key, const char* name);

bool write_dword(HKEY key, const char* name, std::uint32_t value);
bool write_string(HKEY key, const char* name, const std::string& text);

std::optional<std::vector<std::string>> value_names(HKEY key);
std::optional<std::vector<std::string>> subkey_names(HKEY key);

// ---- Steps of the installer. Those that answer Failure have set Error::Registry.

// The root must exist; the subkey is created.
Status qzks_RegSetDword(const char* root, const char* subkey, const char* name,
                        std::uint32_t value);
Status qzks_RegSetString(const char* root, const char* subkey, const char* name,
                         const std::string& text);

// A missing value is no failure; a missing key is, and so is a value that stays.
Status qzks_RegDeleteValue(const char* path, const char* name);

// Creates the whole path. False when the value was not set, which is logged but sets no error.
bool qzks_RegCreateDword(const char* root, const char* subkey, const char* name,
                         std::uint32_t value);

// Leaves `value` alone when the key does not open, and makes it 0 when only the value is missing.
// Always Success.
Status qzks_RegReadDword(const char* root, const char* subkey, const char* name,
                         std::uint32_t& value);

// A dotted text as a package version; a text without a dot is its number. 0 when absent.
std::uint32_t qzks_RegReadVersion(const char* root, const char* subkey, const char* name);

// Deletes a subkey that has no subkeys. A missing one is no failure; a refused one is only logged.
Status qzks_RegDeleteKey(const char* path, const char* subkey);

// The same, followed by each parent below the root. Failure at the first that is not empty.
Status qzks_RegDeleteKeyPath(const char* root, const char* subkey);

// Whether the key is known not to be there: false also when it could not be looked for.
bool key_is_absent(const char* root, const char* subkey);

}  // namespace quords
