#include "cvwcommon/registry/registry_search.h"

#include <vector>

#include "cvwcommon/child_process.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/registry/registry.h"

namespace quords {
namespace {

using Names = std::vector<std::string>;

bool find_value_logged(HKEY key, const char* name, std::string& text) {
    for (const std::string& candidate : value_names(key).value_or(Names{})) {
        qzks_Log(Level::Verbose, "call enum value");
        qzks_Log(Level::Verbose, "get value ok %s", candidate);
        qzks_Log(Level::Verbose, "compare with %s", name);
        if (const auto value = candidate == name ? read_value(key, name) : std::nullopt) {
            text = value->text();
            return true;
        }
        qzks_Log(Level::Verbose, "no match");
    }
    return false;
}

bool open_and_find_value(const char* path, const char* subkey, const char* name,
                         std::string& text) {
    const kvl::RegKey parent = open_key(HKEY_LOCAL_MACHINE, path, KEY_READ);
    const kvl::RegKey key = parent ? open_key(parent.get(), subkey, KEY_READ) : kvl::RegKey();
    if (!key) {
        qzks_SetLastError(Error::Registry, parent ? subkey : path, GetLastError());
        return false;
    }
    return find_value_logged(key.get(), name, text);
}

// The full path of the package that a product was last installed from. Empty when unknown.
std::string last_used_package(HKEY product) {
    const kvl::RegKey sources = open_key(product, "SourceList", KEY_READ);
    if (!sources) {
        return {};
    }
    const auto source = read_value(sources.get(), "LastUsedSource");
    const auto package = read_value(sources.get(), "PackageName");
    const std::size_t separator = source ? source->text().rfind(';') : std::string::npos;
    if (!package || separator == std::string::npos) {
        return {};
    }
    return source->text().substr(separator + 1) + '\\' + package->text();
}

}  // namespace

bool qzks_RegFindValue(const char* path, const char* subkey, const char* name, std::string& text) {
    if (name == nullptr) {
        return false;
    }
    const bool found = open_and_find_value(path, subkey, name, text);
    qzks_Log(Level::Verbose, "finally close keys");
    qzks_Log(Level::Verbose, "return");
    return found;
}

bool qzks_RegValueEquals(HKEY key, const char* subkey, const char* name, DWORD type,
                         const char* text) {
    const kvl::RegKey opened = open_key(key, subkey, KEY_READ);
    const auto value = opened ? read_value(opened.get(), name) : std::nullopt;
    return value && value->type == type && value->text() == text;
}

bool qzks_RegFindSubkeyByValue(HKEY root, const char* path, const char* name, DWORD type,
                               const char* text, kvl::RegKey& found) {
    const kvl::RegKey parent = open_key(root, path, KEY_ALL_ACCESS);
    if (!parent) {
        return false;
    }
    for (const std::string& subkey : subkey_names(parent.get()).value_or(Names{})) {
        if (qzks_RegValueEquals(parent.get(), subkey.c_str(), name, type, text)) {
            found = open_key(parent.get(), subkey.c_str(), KEY_READ | KEY_WRITE);
            return static_cast<bool>(found);
        }
    }
    return false;
}

void qzks_MsiUninstallProduct(HKEY root, const char* path, const char* product_name) {
    kvl::RegKey product;
    if (!qzks_RegFindSubkeyByValue(root, path, "ProductName", REG_SZ, product_name, product)) {
        return;
    }
    const std::string package = last_used_package(product.get());
    const std::string system = system_folder();
    // No path holds a quotation mark; one here would add options to the command.
    if (package.empty() || package.find('"') != std::string::npos || system.empty()) {
        return;
    }
    if (const kvl::Handle process =
            start_process(system + "\\msiexec.exe", "msiexec.exe /x \"" + package + "\" /qn")) {
        wait_for_exit(process);
    }
}

}  // namespace quords
