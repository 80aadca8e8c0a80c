#include "adminclient/reply_reader.h"

#include <algorithm>

#include "adminclient/chunked_body.h"

namespace adminclient {
namespace {

// The header must fit the buffer as it is at first.
constexpr size_t kFirstCapacity = 32768;

static_assert(sizeof(size_t) > sizeof(uint32_t), "the lengths of header and body are added");

}  // namespace

ReplyReader::ReplyReader(uint32_t body_limit) : body_limit_(body_limit) {
    reserve(kFirstCapacity);
}

mrdv_admin_status ReplyReader::read(Channel& channel) {
    if (const mrdv_admin_status status = read_header(channel); status != MRDV_ADMIN_STATUS_OK) {
        return status;
    }
    if (header_.chunked) {
        return read_chunks(channel);
    }
    return header_.content_length ? read_announced_body(channel, *header_.content_length)
                                  : read_until_closed(channel);
}

std::string_view ReplyReader::body() const {
    return {&buffer_[header_.length], body_size_};
}

mrdv_admin_status ReplyReader::read_header(Channel& channel) {
    while (header_.length == 0 && header_.verdict == MRDV_ADMIN_STATUS_OK) {
        if (size_ == capacity_ || receive(channel).value_or(0) == 0) {
            return MRDV_ADMIN_LM_NOT_FOUND;
        }
        header_ = read_reply_header({buffer_.get(), size_}, body_limit_);
    }
    return header_.verdict;
}

mrdv_admin_status ReplyReader::read_announced_body(Channel& channel, size_t length) {
    const size_t total = header_.length + length;
    while (size_ < total) {
        if (!reserve(total) || receive(channel).value_or(0) == 0) {
            return MRDV_ADMIN_LM_NOT_FOUND;
        }
    }
    body_size_ = length;
    return MRDV_ADMIN_STATUS_OK;
}

mrdv_admin_status ReplyReader::read_until_closed(Channel& channel) {
    const size_t too_large = header_.length + body_limit_ + 1;
    while (size_ < too_large) {
        const bool has_room = size_ < capacity_ || reserve(std::min(2 * capacity_, too_large));
        const std::optional<size_t> received = has_room ? receive(channel) : std::nullopt;
        if (received.value_or(0) == 0) {
            body_size_ = size_ - header_.length;
            return received ? MRDV_ADMIN_STATUS_OK : MRDV_ADMIN_LM_NOT_FOUND;
        }
    }
    return MRDV_ADMIN_REPLY_TOO_LARGE;
}

// The last chunk ends the body, whether the peer then keeps the connection or not; a close before
// it cuts the body.
mrdv_admin_status ReplyReader::read_chunks(Channel& channel) {
    ChunkedBody chunks(body_limit_);
    // The data moves down over the framing, so that no more than the body and one line are held.
    const size_t largest = header_.length + body_limit_ + ChunkedBody::kLongestLine + 1;
    size_t decoded = header_.length;
    while (true) {
        const auto [data, rest] = chunks.decode({&buffer_[decoded], size_ - decoded});
        decoded += data;
        size_ = decoded + rest;
        if (chunks.verdict() != MRDV_ADMIN_STATUS_OK) {
            return chunks.verdict();
        }
        if (chunks.is_whole()) {
            body_size_ = decoded - header_.length;
            return MRDV_ADMIN_STATUS_OK;
        }
        const bool has_room = size_ < capacity_ || reserve(std::min(2 * capacity_, largest));
        if (!has_room || receive(channel).value_or(0) == 0) {
            return MRDV_ADMIN_LM_NOT_FOUND;
        }
    }
}

std::optional<size_t> ReplyReader::receive(Channel& channel) {
    const std::optional<size_t> received = channel.receive({&buffer_[size_], capacity_ - size_});
    size_ += received.value_or(0);
    return received;
}

bool ReplyReader::reserve(size_t capacity) {
    if (capacity <= capacity_) {
        return true;
    }
    char* const old = buffer_.release();
    auto* const grown = static_cast<char*>(kvl_crt_realloc(old, capacity));
    buffer_.reset(grown != nullptr ? grown : old);
    if (grown != nullptr) {
        capacity_ = capacity;
    }
    return grown != nullptr;
}

}  // namespace adminclient
