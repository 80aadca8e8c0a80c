#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "adminclient/channel.h"
#include "adminclient/reply_header.h"
#include "runtime/heap.h"

namespace adminclient {

// Receives one HTTP reply. Its body is as long as "Content-Length:" says, ends with its last chunk
// when it comes in chunks, or else ends when the peer closes: over TLS with its closing alert.
class ReplyReader {
public:
    explicit ReplyReader(uint32_t body_limit);

    // False when there was no memory for the buffer.
    explicit operator bool() const { return buffer_ != nullptr; }

    [[nodiscard]] mrdv_admin_status read(Channel& channel);

    // As far as it was read, also after a failure.
    [[nodiscard]] const ReplyHeader& header() const { return header_; }
    // Only after a successful read.
    [[nodiscard]] std::string_view body() const;

private:
    mrdv_admin_status read_header(Channel& channel);
    mrdv_admin_status read_announced_body(Channel& channel, size_t length);
    mrdv_admin_status read_until_closed(Channel& channel);
    mrdv_admin_status read_chunks(Channel& channel);
    std::optional<size_t> receive(Channel& channel);
    bool reserve(size_t capacity);

    uint32_t body_limit_;
    ReplyHeader header_;
    kvl::HeapBlock<char[]> buffer_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    size_t body_size_ = 0;
};

}  // namespace adminclient
