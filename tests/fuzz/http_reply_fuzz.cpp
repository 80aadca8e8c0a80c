#include <cstdlib>
#include <cstring>
#include <string>

#include "adminclient/reply_header.h"
#include "tests/adminclient/chunked_pieces.h"

namespace {

constexpr uint32_t kLimit = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const adminclient::ReplyHeader header = adminclient::read_reply_header(reply, kLimit);
    const bool accepted = header.verdict == MRDV_ADMIN_STATUS_OK;
    if (header.length > size || std::strlen(header.server) > 120 ||
        (accepted && header.content_length > kLimit) ||
        (accepted && header.chunked && header.content_length)) {
        std::abort();
    }
    if (header.length == 0) {
        return 0;
    }

    // The body has no say, and no split of an acceptable header is refused.
    const auto alone = adminclient::read_reply_header(reply.substr(0, header.length), kLimit);
    const auto half = adminclient::read_reply_header(reply.substr(0, header.length / 2), kLimit);
    if (alone.verdict != header.verdict || alone.length != header.length ||
        alone.content_length != header.content_length || alone.chunked != header.chunked ||
        (accepted && half.verdict != MRDV_ADMIN_STATUS_OK)) {
        std::abort();
    }

    // A chunked body decodes alike however it comes, within the limit, and never grows from its
    // framing.
    if (accepted && header.chunked) {
        const std::string_view body = reply.substr(header.length);
        const test::Decoding whole = test::decode_in_pieces(body, body.size(), kLimit);
        if (whole.overran || whole.data.size() > kLimit || whole.data.size() > body.size() ||
            test::decode_in_pieces(body, 1, kLimit) != whole ||
            test::decode_in_pieces(body, 7, kLimit) != whole) {
            std::abort();
        }
    }
    return 0;
}
