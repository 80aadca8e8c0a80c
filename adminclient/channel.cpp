#include "adminclient/channel.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "adminclient/sockets.h"
#include "adminclient/tls.h"
#include "runtime/net/errors.h"
#include "runtime/net/socket.h"
#include "runtime/net/transfer.h"

namespace adminclient {
namespace {

constexpr uint32_t kExchangeMs = 15'000;

int socket_length(size_t size) {
    return static_cast<int>(std::min<size_t>(size, INT_MAX));
}

}  // namespace

Channel::Channel(mrdv_admin_context& context) : context_(context) {
    if (uses_tls()) {
        mbedtls_ssl_init(&tls_);
    }
}

Channel::~Channel() {
    if (uses_tls()) {
        mbedtls_ssl_free(&tls_);
    }
    const kvl::Socket socket(std::exchange(context_.socket, kvl::kNoSocket));
}

mrdv_admin_status Channel::open() {
    // The pinned certificate identifies the peer, so no name is expected of it.
    if (uses_tls() && (mbedtls_ssl_setup(&tls_, &context_.ssl_config) != 0 ||
                       mbedtls_ssl_set_hostname(&tls_, nullptr) != 0)) {
        return MRDV_ADMIN_INSUF_MEM;
    }
    if (mrdv_admin_connect(&context_.socket, context_.host, context_.port) != 0) {
        return MRDV_ADMIN_LM_NOT_FOUND;
    }
    if (uses_tls()) {
        mbedtls_ssl_set_bio(&tls_, &context_.socket, mrdv_admin_bio_send, mrdv_admin_bio_recv,
                            nullptr);
    }
    deadline_ = Deadline(kExchangeMs);
    return MRDV_ADMIN_STATUS_OK;
}

mrdv_admin_status Channel::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (mrdv_admin_wait_writable(context_.socket, deadline_.remaining_ms()) != 1) {
            return MRDV_ADMIN_LM_NOT_FOUND;
        }
        const int sent = send_some(bytes, deadline_.remaining_ms());
        if (sent < 0) {
            return sent == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED ? MRDV_ADMIN_CERT_VERIFY_FAILED
                                                               : MRDV_ADMIN_LM_NOT_FOUND;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return MRDV_ADMIN_STATUS_OK;
}

std::optional<size_t> Channel::receive(std::span<char> buffer) {
    const uint32_t ms = deadline_.remaining_ms();
    const int received = ms != 0 ? receive_some(buffer, ms) : -1;
    if (received < 0) {
        return std::nullopt;
    }
    return static_cast<size_t>(received);
}

int Channel::send_some(std::string_view bytes, uint32_t ms) {
    return uses_tls() ? mrdv_admin_tls_write(&tls_, context_.socket, bytes.data(), bytes.size(), ms)
                      : kvl_net_send(context_.socket, bytes.data(), socket_length(bytes.size()));
}

int Channel::receive_some(std::span<char> buffer, uint32_t ms) {
    if (uses_tls()) {
        // No wait comes first: the library may hold the rest of a record while the socket is quiet.
        const int received =
            mrdv_admin_tls_read(&tls_, context_.socket, buffer.data(), buffer.size(), ms);
        return received < 0 && kvl_get_last_error() == WSAEDISCON ? 0 : received;
    }
    if (mrdv_admin_wait_readable(context_.socket, ms) != 1) {
        return -1;
    }
    return kvl_net_recv_timeout(context_.socket, buffer.data(), socket_length(buffer.size()), 0);
}

}  // namespace adminclient
