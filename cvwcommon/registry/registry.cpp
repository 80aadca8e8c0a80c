#include "cvwcommon/registry/registry.h"

#include <algorithm>
#include <source_location>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/product.h"
#include "cvwcommon/text.h"

namespace quords {
namespace {

// Windows' limit of 16383 characters, at two bytes for each in the worst code page.
constexpr DWORD kLongestName = 0x8000;

template <class Enumerate>
std::optional<std::vector<std::string>> collect_names(Enumerate enumerate) {
    std::vector<std::string> names;
    std::string name(kLongestName - 1, '\0');
    for (;;) {
        auto length = static_cast<DWORD>(name.size());
        const LSTATUS status = enumerate(static_cast<DWORD>(names.size()), name.data(), &length);
        if (status == ERROR_NO_MORE_ITEMS) {
            return names;
        }
        if (!registry_ok(status)) {
            return std::nullopt;
        }
        names.emplace_back(name.data(), length);
    }
}

Status refused(const char* what,
               const std::source_location& where = std::source_location::current()) {
    return fail({Error::Registry, where}, what, GetLastError());
}

bool is_done_or_absent(LSTATUS status) {
    return status == ERROR_FILE_NOT_FOUND || registry_ok(status);
}

Status set_dword_logged(const char* root, const char* subkey, const char* name,
                        std::uint32_t value) {
    const kvl::RegKey parent = open_key(HKEY_LOCAL_MACHINE, root, KEY_WRITE);
    if (!parent) {
        qzks_Log(Level::Verbose, "failed open key %s err %d", root, GetLastError());
        return refused(root);
    }
    qzks_Log(Level::Verbose, "open key %s success", root);

    DWORD disposition = 0;
    const kvl::RegKey key = create_key(parent.get(), subkey, KEY_WRITE, &disposition);
    if (!key) {
        qzks_Log(Level::Verbose, "failed create key %s err %d", subkey, GetLastError());
        return refused(subkey);
    }
    const bool is_new = disposition == REG_CREATED_NEW_KEY;
    qzks_Log(Level::Verbose, is_new ? "create  key %s success" : "open existing key %s success",
             subkey);

    if (!write_dword(key.get(), name, value)) {
        qzks_Log(Level::Verbose, "failed create value %s err %d", name, GetLastError());
        return refused(name);
    }
    qzks_Log(Level::Verbose, "create  value %s success", name);
    return Status::Success;
}

// Windows itself ignores the case of a value's name.
bool has_exact_name(HKEY key, const char* name) {
    const auto names = value_names(key);
    return names && std::ranges::find(*names, name) != names->end();
}

Status log_kept_key(const char* path, DWORD error) {
    qzks_Log(Level::Always,
             "ERROR: deleting regkey %s failed with error %d. Probably subkeys exist.", path,
             error);
    return Status::Failure;
}

Status delete_key(HKEY parent, const char* path) {
    return is_done_or_absent(RegDeleteKeyA(parent, path)) ? Status::Success
                                                          : log_kept_key(path, GetLastError());
}

// Windows refuses to delete a key that has subkeys, but not one that has values.
Status delete_key_without_values(HKEY parent, const char* path) {
    const kvl::RegKey key = open_key(parent, path, KEY_QUERY_VALUE);
    if (!key) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Status::Success
                                                      : log_kept_key(path, GetLastError());
    }
    const auto names = value_names(key.get());
    if (!names || !names->empty()) {
        return log_kept_key(path, names ? ERROR_NOT_EMPTY : GetLastError());
    }
    return delete_key(parent, path);
}

}  // namespace

std::string key_path(const char* root, const char* subkey) {
    return std::string(root) + '\\' + subkey;
}

bool registry_ok(LSTATUS status) {
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
    }
    return status == ERROR_SUCCESS;
}

kvl::RegKey open_key(HKEY parent, const char* path, REGSAM access) {
    HKEY key = nullptr;
    return kvl::RegKey(registry_ok(RegOpenKeyExA(parent, path, 0, access, &key)) ? key : nullptr);
}

kvl::RegKey create_key(HKEY parent, const char* path, REGSAM access, DWORD* disposition) {
    HKEY key = nullptr;
    const LSTATUS status = RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           access, nullptr, &key, disposition);
    return kvl::RegKey(registry_ok(status) ? key : nullptr);
}

std::optional<RegValue> read_value(HKEY key, const char* name) {
    RegValue value;
    for (;;) {
        auto size = static_cast<DWORD>(value.data.size());
        const LSTATUS status = RegQueryValueExA(key, name, nullptr, &value.type,
                                                reinterpret_cast<BYTE*>(value.data.data()), &size);
        const bool must_grow = status == ERROR_MORE_DATA && size > value.data.size();
        if (!must_grow && !registry_ok(status)) {
            return std::nullopt;
        }
        value.data.resize(size);
        if (!must_grow) {
            return value;
        }
    }
}

std::optional<std::uint32_t> read_dword(HKEY key, const char* name) {
    std::uint32_t value = 0;
    DWORD size = sizeof(value);
    if (!registry_ok(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                                      &size))) {
        return std::nullopt;
    }
    return value;
}

bool write_dword(HKEY key, const char* name, std::uint32_t value) {
    return registry_ok(RegSetValueExA(key, name, 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&value), sizeof(value)));
}

bool write_string(HKEY key, const char* name, const std::string& text) {
    return registry_ok(RegSetValueExA(key, name, 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>(text.size() + 1)));
}

std::optional<std::vector<std::string>> value_names(HKEY key) {
    return collect_names([key](DWORD index, char* name, DWORD* length) {
        return RegEnumValueA(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

std::optional<std::vector<std::string>> subkey_names(HKEY key) {
    return collect_names([key](DWORD index, char* name, DWORD* length) {
        return RegEnumKeyExA(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

Status qzks_RegSetDword(const char* root, const char* subkey, const char* name,
                        std::uint32_t value) {
    qzks_Log(Level::Verbose, "create value %s on %s\\%s", name, root, subkey);
    const Status status = set_dword_logged(root, subkey, name, value);
    qzks_Log(Level::Verbose, "create value %s done", name);
    return status;
}

Status qzks_RegSetString(const char* root, const char* subkey, const char* name,
                         const std::string& text) {
    const kvl::RegKey parent = open_key(HKEY_LOCAL_MACHINE, root, KEY_WRITE);
    if (!parent) {
        return refused(root);
    }
    const kvl::RegKey key = create_key(parent.get(), subkey, KEY_WRITE);
    if (!key) {
        return refused(subkey);
    }
    return write_string(key.get(), name, text) ? Status::Success : refused(name);
}

Status qzks_RegDeleteValue(const char* path, const char* name) {
    const kvl::RegKey key = open_key(HKEY_LOCAL_MACHINE, path, KEY_WRITE);
    if (!key) {
        return refused(path);
    }
    return is_done_or_absent(RegDeleteValueA(key.get(), name)) ? Status::Success : refused(name);
}

bool qzks_RegCreateDword(const char* root, const char* subkey, const char* name,
                         std::uint32_t value) {
    const kvl::RegKey key =
        create_key(HKEY_LOCAL_MACHINE, key_path(root, subkey).c_str(), KEY_WRITE);
    if (!key) {
        qzks_Log(Level::Always, "could not open key err = %x\n", GetLastError());
        return false;
    }
    if (!write_dword(key.get(), name, value)) {
        qzks_Log(Level::Always, "value could not be set err = %x\n", GetLastError());
        return false;
    }
    return true;
}

Status qzks_RegReadDword(const char* root, const char* subkey, const char* name,
                         std::uint32_t& value) {
    const std::string path = key_path(root, subkey);
    qzks_Log(Level::Always, "OPENING KEY  %s \n", path);
    if (const kvl::RegKey key = open_key(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ)) {
        const auto stored = read_dword(key.get(), name);
        if (stored) {
            qzks_Log(Level::Always, "ret value %d\n", *stored);
        } else {
            qzks_Log(Level::Always, "value %s not found on %s err %x\n", name, path,
                     GetLastError());
        }
        value = stored.value_or(0);
    }
    return Status::Success;
}

std::uint32_t qzks_RegReadVersion(const char* root, const char* subkey, const char* name) {
    const kvl::RegKey key = open_key(HKEY_LOCAL_MACHINE, key_path(root, subkey).c_str(), KEY_READ);
    const auto value =
        key && has_exact_name(key.get(), name) ? read_value(key.get(), name) : std::nullopt;
    if (!value) {
        return 0;
    }
    qzks_Log(Level::Always, "installed %s\n", name);
    const std::string text = value->text();
    const auto numbers = split(text, '.');
    const std::uint32_t first = leading_number(numbers[0]);
    const std::uint32_t version =
        numbers.size() > 1 ? package_version(first, leading_number(numbers[1])) : first;
    qzks_Log(Level::Always, "installed %s  %x \n", subkey, version);
    return version;
}

Status qzks_RegDeleteKey(const char* path, const char* subkey) {
    const kvl::RegKey parent = open_key(HKEY_LOCAL_MACHINE, path, KEY_WRITE);
    return parent ? delete_key(parent.get(), subkey) : refused(path);
}

Status qzks_RegDeleteKeyPath(const char* root, const char* subkey) {
    const kvl::RegKey parent = open_key(HKEY_LOCAL_MACHINE, root, KEY_WRITE);
    if (!parent) {
        return refused(root);
    }
    Status status = delete_key(parent.get(), subkey);
    std::string path = subkey;
    while (status == Status::Success && path.find('\\') != std::string::npos) {
        path.erase(path.rfind('\\'));
        status = delete_key_without_values(parent.get(), path.c_str());
    }
    return status;
}

bool key_is_absent(const char* root, const char* subkey) {
    return !open_key(HKEY_LOCAL_MACHINE, key_path(root, subkey).c_str(), KEY_READ) &&
           GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace quords
