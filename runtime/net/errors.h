#pragma once

// Names and BSD numbers for Windows and Winsock errors.

#include <cstdint>

namespace kvl {
// The layer's own errors, which callers set with kvl_set_last_error.
inline constexpr uint32_t ESELECTTIMEDOUT = 11901;
inline constexpr uint32_t EGROUPTIMEDOUT = 11902;
}  // namespace kvl

uint32_t kvl_get_last_error();
void kvl_set_last_error(uint32_t code);

// The SDK's name of an error. For one that the layer does not know: "WSAUNKNOWN" in Winsock's
// range, else "ERROR_UNKNOWNN".
const char* kvl_net_error_name(uint32_t code);

// The BSD number of an error, or 65535 when it has none.
int kvl_errno_from_win32(uint32_t code);

// The same two for the thread's last error.
const char* kvl_last_error_name();
int kvl_last_errno();
