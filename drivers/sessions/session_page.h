#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quords {

// Fetches the sessions page from the licence manager on this machine, never through a proxy, and
// waits for as long as that takes. Nothing when the page did not arrive whole.
std::optional<std::string> fetch_session_page();

// libcurl's write callback: appends to the std::string at `page`. Gives the number of bytes, or all
// ones, which ends the transfer, when memory has run out.
std::size_t qzks_SessionWriteCallback(const char* data, std::size_t size, std::size_t count,
                                      void* page) noexcept;

}  // namespace quords
