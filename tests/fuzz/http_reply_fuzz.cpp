#include <cstdlib>
#include <cstring>

#include "adminclient/reply_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t kLimit = 16384;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const adminclient::ReplyHeader header = adminclient::read_reply_header(reply, kLimit);
    const bool accepted = header.verdict == MRDV_ADMIN_STATUS_OK;
    if (header.length > size || std::strlen(header.server) > 120 ||
        (accepted && header.content_length > kLimit)) {
        std::abort();
    }
    if (header.length == 0) {
        return 0;
    }

    // The body has no say, and no split of an acceptable header is refused.
    const auto alone = adminclient::read_reply_header(reply.substr(0, header.length), kLimit);
    const auto half = adminclient::read_reply_header(reply.substr(0, header.length / 2), kLimit);
    if (alone.verdict != header.verdict || alone.length != header.length ||
        alone.content_length != header.content_length ||
        (accepted && half.verdict != MRDV_ADMIN_STATUS_OK)) {
        std::abort();
    }
    return 0;
}
