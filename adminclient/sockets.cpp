#include "adminclient/sockets.h"

#include <algorithm>

#include "adminclient/clock.h"
#include "runtime/clock.h"
#include "runtime/net/connection.h"
#include "runtime/net/select.h"
#include "runtime/net/socket.h"

namespace {

constexpr uint32_t kConnectSeconds = 4;
constexpr uint32_t kRetryPauseMs = 67;
// Only reached when there is no clock to go by.
constexpr int kMaxAttempts = 100;

bool socket_layer_started() {
    return kvl_net_loaded || kvl_net_ipv6;
}

kvl::Socket try_to_connect(const char* host, uint16_t port, uint32_t ms) {
    kvl::Socket socket(kvl_net_connect_tcp(host, port));
    if (socket && mrdv_admin_wait_connected(socket.get(), ms) != 1) {
        socket.reset();
    }
    return socket;
}

int wait_for(kvl_fd_set* readable, kvl_fd_set* writable, uint32_t ms) {
    const timeval timeout = kvl::timeout_of(ms);
    const int ready = kvl_net_select(0, readable, writable, nullptr, ms != 0 ? &timeout : nullptr);
    return std::clamp(ready, -1, 1);
}

}  // namespace

mrdv_admin_status mrdv_admin_net_ready() {
    if (!socket_layer_started()) {
        kvl_net_init(kvl::kNetAllOptions);
    }
    return socket_layer_started() ? MRDV_ADMIN_STATUS_OK : MRDV_ADMIN_LOCAL_NETWORK_ERR;
}

int mrdv_admin_connect(kvl_socket_t* socket, const char* host, uint16_t port) {
    *socket = kvl::kNoSocket;
    const uint64_t start = adminclient::now_seconds();
    uint64_t now = start;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        if (attempt > 1 && now != 0) {
            kvl_crt_sleep(kRetryPauseMs);
            now = adminclient::now_seconds();
        }
        if (now - start >= kConnectSeconds) {
            break;
        }
        const uint32_t seconds_left = kConnectSeconds - static_cast<uint32_t>(now - start);
        if (kvl::Socket connected = try_to_connect(host, port, seconds_left * 1000)) {
            *socket = connected.release();
            return 0;
        }
    }
    return -1;
}

int mrdv_admin_wait_connected(kvl_socket_t socket, uint32_t ms) {
    kvl_fd_set connected = kvl::set_of(socket);
    kvl_fd_set failed = kvl::set_of(socket);
    const timeval timeout = kvl::timeout_of(ms);
    const int ready = kvl_net_select(0, nullptr, &connected, &failed, &timeout);
    if (ready <= 0) {
        return ready < 0 ? -1 : 0;
    }
    return kvl_net_fd_isset(socket, &failed) != 0 ? -1 : 1;
}

int mrdv_admin_wait_writable(kvl_socket_t socket, uint32_t ms) {
    kvl_fd_set set = kvl::set_of(socket);
    return wait_for(nullptr, &set, ms);
}

int mrdv_admin_wait_readable(kvl_socket_t socket, uint32_t ms) {
    kvl_fd_set set = kvl::set_of(socket);
    return wait_for(&set, nullptr, ms);
}
