#pragma once

// Deleting what the secure storage keeps in the registry, below HKLM\SOFTWARE\Classes\CLSID.

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quords {

// Where the names of those keys come from. Only the storage software knows them, and it is no part
// of this DLL: this default names no key, so nothing is deleted.
class VantryStorage {
public:
    struct MainEntry {
        std::string key;
        std::string subkey;
    };

    virtual ~VantryStorage() = default;

    // 0, or the storage's own failure code.
    [[nodiscard]] virtual std::uint32_t load() const { return 0; }
    [[nodiscard]] virtual std::array<std::string, 2> data_keys() const { return {}; }

    // Nothing when the main record does not open.
    [[nodiscard]] virtual std::optional<MainEntry> main_entry() const { return std::nullopt; }
};

// Deletes the data keys with all below them. 0, or the failure code of the load.
std::uint32_t CleanVantryStorage(const VantryStorage& storage = {});

// Deletes the main entry. 1 when it did or there is no main record, 0xFFFF when its key does not
// open or is not named, else the Windows error.
std::uint32_t CleanMainVantry(const VantryStorage& storage = {});

// Deletes a key with all below it. True when it is gone. The root itself is never deleted.
bool qzks_RegDeleteTree(HKEY root, const std::string& path);

// The same, but refuses a path of 560 characters or more.
bool qzks_RegDeleteTreeByName(HKEY root, const std::string& path);

}  // namespace quords
