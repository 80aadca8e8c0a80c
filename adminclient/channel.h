#pragma once

#include <mbedtls/ssl.h>

#include <optional>
#include <span>
#include <string_view>

#include "adminclient/clock.h"
#include "adminclient/context.h"

namespace adminclient {

// The connection of one exchange, plain or TLS as the context says. All sending and receiving must
// be done within 15 seconds of connecting.
class Channel {
public:
    explicit Channel(mrdv_admin_context& context);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();

    [[nodiscard]] mrdv_admin_status open();
    [[nodiscard]] mrdv_admin_status send(std::string_view bytes);

    // How many bytes have come, 0 when the peer has closed, and nothing on failure.
    [[nodiscard]] std::optional<size_t> receive(std::span<char> buffer);

private:
    [[nodiscard]] bool uses_tls() const { return context_.use_tls == 1; }
    int send_some(std::string_view bytes, uint32_t ms);
    int receive_some(std::span<char> buffer, uint32_t ms);

    mrdv_admin_context& context_;
    mbedtls_ssl_context tls_{};
    Deadline deadline_{0};
};

}  // namespace adminclient
