#pragma once

// Registry values for tests to arrange and inspect, by their key's path below HKEY_LOCAL_MACHINE.
// The setters create the key.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace test {

void set_value(const std::string& key, const char* name, DWORD type, std::string_view data);
void set_string(const std::string& key, const char* name, const std::string& text);
void set_dword(const std::string& key, const char* name, DWORD value);

// Nothing when the value is missing or of another type.
std::optional<std::string> get_value(const std::string& key, const char* name, DWORD type);
std::optional<std::string> get_string(const std::string& key, const char* name);
std::optional<DWORD> get_dword(const std::string& key, const char* name);

bool key_exists(const std::string& key);
void delete_key(const std::string& key);

}  // namespace test
