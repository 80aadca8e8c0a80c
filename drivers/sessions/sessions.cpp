#include "drivers/sessions/sessions.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <span>

#include "drivers/sessions/session_page.h"
#include "drivers/sessions/session_parser.h"

namespace quords {
namespace {

constexpr std::size_t kRecordsOffset = offsetof(quords_session_list, sessions);

bool write_list(std::span<const quords_session> sessions, void* buffer, std::uint64_t& size) {
    const std::uint64_t needed = kRecordsOffset + sessions.size_bytes();
    if (buffer == nullptr || size < needed) {
        size = needed;
        return false;
    }
    std::memset(buffer, 0, size);
    static_cast<quords_session_list*>(buffer)->count = static_cast<std::uint32_t>(sessions.size());
    std::memcpy(static_cast<std::byte*>(buffer) + kRecordsOffset, sessions.data(),
                sessions.size_bytes());
    return true;
}

}  // namespace

bool qzks_GetRazSessions(void* buffer, std::uint64_t& size) noexcept {
    try {
        const auto page = fetch_session_page();
        const auto sessions = page ? parse_session_page(*page) : std::nullopt;
        return sessions && (sessions->empty() || write_list(*sessions, buffer, size));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace quords
