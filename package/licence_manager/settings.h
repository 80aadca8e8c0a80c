#pragma once

// How a test steers and watches the stand-in licence manager: through values of one registry key.
// The stand-in never creates that key. Without it the defaults hold and nothing is written.

#include <windows.h>

#include <optional>
#include <string>

namespace stand_in {

constexpr char kSettingsKey[] = "Software\\QuorStandIn";  // below HKEY_LOCAL_MACHINE

constexpr DWORD kDefaultPort = 1947;

// Read by the stand-in.
constexpr char kPortValue[] = "Port";  // at its start; 0 lets the system pick
constexpr char kSessionsPageValue[] = "SessionsPage";
constexpr char kAdminCodeValue[] = "AdminCode";  // the status in its administration replies

// Written by the stand-in.
constexpr char kBoundPortValue[] = "BoundPort";  // 0 while it does not listen
constexpr char kAdminPathValue[] = "AdminPath";  // of the last administration request
constexpr char kAdminBodyValue[] = "AdminBody";

std::optional<DWORD> read_number(const char* name);
std::optional<std::string> read_bytes(const char* name);
bool write_number(const char* name, DWORD number);
bool write_bytes(const char* name, const std::string& bytes);

}  // namespace stand_in
