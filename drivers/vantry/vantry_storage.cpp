#include "drivers/vantry/vantry_storage.h"

#include <vector>

#include "cvwcommon/registry/registry.h"

namespace quords {
namespace {

constexpr char kClassesKey[] = "SOFTWARE\\Classes\\CLSID\\";
constexpr std::size_t kNamedPathSize = 560;

constexpr std::uint32_t kNoMainEntryLeft = 1;
constexpr std::uint32_t kMainKeyDoesNotOpen = 0xFFFF;

// To the registry an empty name means the parent itself, which here is every class of the system.
bool names_a_subkey(const std::string& name) {
    const char first = name.c_str()[0];
    return first != '\0' && first != '\\';
}

bool delete_key(HKEY parent, const std::string& path) {
    return registry_ok(RegDeleteKeyA(parent, path.c_str()));
}

// Each level is opened from its parent, so no path grows with the depth of the tree.
void delete_subkeys(HKEY key) {
    for (const std::string& name : subkey_names(key).value_or(std::vector<std::string>())) {
        if (!qzks_RegDeleteTree(key, name)) {
            return;
        }
    }
}

}  // namespace

bool qzks_RegDeleteTree(HKEY root, const std::string& path) {
    if (!names_a_subkey(path)) {
        return false;
    }
    if (delete_key(root, path)) {
        return true;
    }
    kvl::RegKey key = open_key(root, path.c_str(), KEY_READ);
    if (!key) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    delete_subkeys(key.get());
    key.reset();
    return delete_key(root, path);
}

bool qzks_RegDeleteTreeByName(HKEY root, const std::string& path) {
    return path.size() < kNamedPathSize && qzks_RegDeleteTree(root, path);
}

std::uint32_t CleanVantryStorage(const VantryStorage& storage) {
    if (const std::uint32_t failure = storage.load(); failure != 0) {
        return failure;
    }
    for (const std::string& name : storage.data_keys()) {
        if (names_a_subkey(name)) {
            qzks_RegDeleteTree(HKEY_LOCAL_MACHINE, kClassesKey + name);
        }
    }
    return 0;
}

std::uint32_t CleanMainVantry(const VantryStorage& storage) {
    const std::optional<VantryStorage::MainEntry> entry = storage.main_entry();
    if (!entry) {
        return kNoMainEntryLeft;
    }
    if (!names_a_subkey(entry->key) || !names_a_subkey(entry->subkey)) {
        return kMainKeyDoesNotOpen;
    }
    const std::string path = kClassesKey + entry->key;
    const kvl::RegKey key = open_key(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | KEY_WRITE);
    if (!key) {
        return kMainKeyDoesNotOpen;
    }
    return delete_key(key.get(), entry->subkey) ? kNoMainEntryLeft : GetLastError();
}

}  // namespace quords
