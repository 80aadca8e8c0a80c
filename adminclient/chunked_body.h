#pragma once

// The chunked transfer coding of an HTTP body, decoded as the bytes come.

#include <cstddef>
#include <cstdint>
#include <span>

#include "adminclient/status.h"

namespace adminclient {

class ChunkedBody {
public:
    // The longest line of a size or a trailer, with its CR but without its LF. Real ones are far
    // shorter: a line that never ends is no reply.
    static constexpr size_t kLongestLine = 4096;

    // Refuses a body of more than `limit` bytes as soon as a chunk's size announces it.
    explicit ChunkedBody(uint32_t limit) : limit_(limit) {}

    struct Decoded {
        size_t data;  // new body bytes, at the start of the span
        size_t rest;  // then the bytes still to be decoded
    };

    // Decodes in place the bytes that have come since the last call, behind the rest that it
    // left. The body's data moves down over the framing, so that the span then starts with the
    // data, followed by the start of a line that has not ended yet. Once the body is whole, the
    // rest is what the peer sent after it.
    Decoded decode(std::span<char> bytes);

    [[nodiscard]] bool is_whole() const { return stage_ == Stage::Whole; }

    // MRDV_ADMIN_STATUS_OK while the body is whole or may still be; MRDV_ADMIN_LM_NOT_FOUND for a
    // malformed one, MRDV_ADMIN_REPLY_TOO_LARGE for one above the limit.
    [[nodiscard]] mrdv_admin_status verdict() const;

private:
    // The stages that take more bytes come first.
    enum class Stage { Size, Data, DataEnd, Trailer, Whole, Malformed, TooLarge };

    [[nodiscard]] bool takes_more() const { return stage_ < Stage::Whole; }

    void take_line(std::span<const char> line);
    void take_size(std::span<const char> line);

    uint32_t limit_;
    Stage stage_ = Stage::Size;
    uint64_t size_ = 0;  // of the body so far, with the chunk under way
    uint64_t left_ = 0;  // of the chunk under way
};

}  // namespace adminclient
