#include "package/licence_manager/settings.h"

#include "runtime/unique_handle.h"

namespace stand_in {
namespace {

bool read_value(const char* name, DWORD type, void* data, DWORD& size) {
    return RegGetValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name, type, nullptr, data, &size) ==
           ERROR_SUCCESS;
}

bool write_value(const char* name, DWORD type, const void* data, std::size_t size) {
    kvl::RegKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_SET_VALUE, key.put()) ==
               ERROR_SUCCESS &&
           RegSetValueExA(key.get(), name, 0, type, static_cast<const BYTE*>(data),
                          static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

}  // namespace

std::optional<DWORD> read_number(const char* name) {
    DWORD number = 0;
    DWORD size = sizeof(number);
    return read_value(name, RRF_RT_REG_DWORD, &number, size) ? std::optional(number) : std::nullopt;
}

std::optional<std::string> read_bytes(const char* name) {
    DWORD size = 0;
    if (!read_value(name, RRF_RT_REG_BINARY, nullptr, size)) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    if (!read_value(name, RRF_RT_REG_BINARY, bytes.data(), size)) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

bool write_number(const char* name, DWORD number) {
    return write_value(name, REG_DWORD, &number, sizeof(number));
}

bool write_bytes(const char* name, const std::string& bytes) {
    return write_value(name, REG_BINARY, bytes.data(), bytes.size());
}

}  // namespace stand_in
