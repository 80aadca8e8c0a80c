#pragma once

#include <cstdint>

namespace quords {

// Clears the buffer and fills it with the licence manager's quords_session_list; with no sessions
// it succeeds without writing. When the buffer is null or too small the result is false and `size`
// becomes what is needed; any other failure leaves `size` alone. Logs nothing and sets no error.
bool qzks_GetRazSessions(void* buffer, std::uint64_t& size) noexcept;

}  // namespace quords
