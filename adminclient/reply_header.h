#pragma once

// The header of the licence manager's HTTP reply.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "adminclient/status.h"

namespace adminclient {

inline constexpr size_t kServerSize = 128;

struct ReplyHeader {
    // What the header amounts to so far. After a failure the later members stay unread.
    mrdv_admin_status verdict = MRDV_ADMIN_STATUS_OK;
    size_t length = 0;  // up to the body's first byte; 0 while the header's end has not come
    uint16_t http_status = 0;
    std::optional<uint64_t> content_length;
    bool chunked = false;           // the body comes in the chunked transfer coding
    char server[kServerSize] = {};  // the visible ASCII of "Server:"
    uint16_t lm_major = 0;
    uint16_t lm_minor = 0;
};

// Reads what has come of a reply so far. Only complete lines before the header's end count, so the
// reply may be split anywhere and its body may hold anything. A header that leaves the body's end
// in doubt (a length that is no number, two lengths that differ, a transfer coding other than
// chunked alone, or a coding beside a length) is refused with MRDV_ADMIN_LM_NOT_FOUND.
ReplyHeader read_reply_header(std::string_view received, uint32_t body_limit);

}  // namespace adminclient
