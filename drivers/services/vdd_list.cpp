#include "drivers/services/vdd_list.h"

#include <windows.h>

#include <optional>
#include <string_view>
#include <utility>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/registry/registry.h"
#include "cvwcommon/text.h"

namespace quords {
namespace {

constexpr char kUsualKey[] = "SYSTEM\\CurrentControlSet\\Control\\VirtualDeviceDrivers";
constexpr char kListValue[] = "VDD";
constexpr char kOurDriver[] = "ZKVDD.DLL";
constexpr std::size_t kListSize = 5000;

// The functions below leave the reason of a failure in the thread's last error.

bool fits(std::string_view list) {
    return list.size() <= kListSize || registry_ok(ERROR_MORE_DATA);
}

// The entries that do not contain the name, each with its NUL.
std::optional<std::string> read_entries_without(HKEY key, std::string_view name) {
    const std::optional<RegValue> value = read_value(key, kListValue);
    if (!value || !fits(value->data)) {
        return std::nullopt;
    }
    std::string kept;
    for (const std::string_view entry : split_multi_string(value->data)) {
        if (name.empty() || to_upper(entry).find(name) == std::string::npos) {
            kept.append(entry).push_back('\0');
        }
    }
    return kept;
}

bool write_and_close(kvl::RegKey key, const std::string& entries) {
    const std::string list = entries + '\0';
    return fits(list) &&
           registry_ok(RegSetValueExA(key.get(), kListValue, 0, REG_MULTI_SZ,
                                      reinterpret_cast<const BYTE*>(list.data()),
                                      static_cast<DWORD>(list.size()))) &&
           registry_ok(RegCloseKey(key.release()));
}

bool remove_entries(const char* key_path, std::string_view name) {
    kvl::RegKey key = open_key(HKEY_LOCAL_MACHINE, key_path, KEY_ALL_ACCESS);
    if (!key) {
        return false;
    }
    const std::optional<std::string> kept = read_entries_without(key.get(), name);
    return kept && write_and_close(std::move(key), *kept);
}

bool add_entry(kvl::RegKey key, const std::string& name) {
    const std::optional<std::string> kept = read_entries_without(key.get(), kOurDriver);
    if (!kept && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    return write_and_close(std::move(key), kept.value_or("") + name + '\0');
}

}  // namespace

Status qzks_RemoveVddEntry(const std::string& key_path, const std::string& upper_case_name) {
    return remove_entries(key_path.c_str(), upper_case_name)
               ? Status::Success
               : fail(Error::Registry, kUsualKey, GetLastError());
}

Status qzks_AddVddEntry(const std::string& key_path, const std::string& name) {
    kvl::RegKey key = create_key(HKEY_LOCAL_MACHINE, key_path.c_str(), KEY_ALL_ACCESS);
    if (!key) {
        return fail(Error::Registry, key_path, GetLastError());
    }
    return add_entry(std::move(key), name) ? Status::Success
                                           : fail(Error::Registry, kUsualKey, GetLastError());
}

bool qzks_RemoveZkVddEntry(std::uint32_t& windows_error) {
    if (!remove_entries(kUsualKey, kOurDriver)) {
        windows_error = GetLastError();
        return false;
    }
    return true;
}

}  // namespace quords
