#include "tests/support/registry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/unique_handle.h"

namespace test {

void set_value(const std::string& key, const char* name, DWORD type, std::string_view data) {
    EXPECT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, type, data.data(),
                              static_cast<DWORD>(data.size())),
              ERROR_SUCCESS)
        << key << ": " << name;
}

void set_string(const std::string& key, const char* name, const std::string& text) {
    set_value(key, name, REG_SZ, {text.c_str(), text.size() + 1});
}

void set_dword(const std::string& key, const char* name, DWORD value) {
    set_value(key, name, REG_DWORD, {reinterpret_cast<const char*>(&value), sizeof(value)});
}

std::optional<std::string> get_value(const std::string& key, const char* name, DWORD type) {
    std::string data(0x10000, '\0');
    auto size = static_cast<DWORD>(data.size());
    DWORD found_type = REG_NONE;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &found_type,
                     data.data(), &size) != ERROR_SUCCESS ||
        found_type != type) {
        return std::nullopt;
    }
    return data.substr(0, size);
}

std::optional<std::string> get_string(const std::string& key, const char* name) {
    auto data = get_value(key, name, REG_SZ);
    if (!data) {
        data = get_value(key, name, REG_EXPAND_SZ);
    }
    return data ? std::optional<std::string>(data->c_str()) : std::nullopt;
}

std::optional<DWORD> get_dword(const std::string& key, const char* name) {
    const auto data = get_value(key, name, REG_DWORD);
    if (!data || data->size() != sizeof(DWORD)) {
        return std::nullopt;
    }
    DWORD value = 0;
    std::memcpy(&value, data->data(), sizeof(value));
    return value;
}

bool key_exists(const std::string& key) {
    kvl::RegKey opened;
    return RegOpenKeyA(HKEY_LOCAL_MACHINE, key.c_str(), opened.put()) == ERROR_SUCCESS;
}

void delete_key(const std::string& key) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    EXPECT_FALSE(key_exists(key)) << key;
}

}  // namespace test
