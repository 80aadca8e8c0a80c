#include "runtime/net/connection.h"

#include "runtime/clock.h"
#include "runtime/net/resolver.h"
#include "runtime/net/select.h"
#include "runtime/net/socket.h"

using kvl::kNoSocket;
using kvl::winsock;

namespace {

constexpr int kQuickTries = 3;

bool begin_connecting(kvl_socket_t socket, kvl_sockaddr target) {
    if (!kvl_net_ipv6) {
        target.family = AF_INET;
    }
    return winsock.connect(socket, &target.any, kvl_net_addr_len(&target)) == 0 ||
           winsock.WSAGetLastError() == WSAEWOULDBLOCK;
}

kvl_socket_t connect_by_name(const char* host, uint16_t port, const char* protocol) {
    if (host == nullptr || port == 0) {
        return kNoSocket;
    }
    return kvl_net_connect(host, port, protocol, nullptr, kQuickTries, 0);
}

kvl_socket_t connect_by_address(const kvl_sockaddr* address, const char* protocol) {
    return address != nullptr ? kvl_net_connect(nullptr, 0, protocol, address, 1, 0) : kNoSocket;
}

}  // namespace

kvl_socket_t kvl_net_connect(const char* host, uint16_t port, const char* protocol,
                             const kvl_sockaddr* address, int tries, uint32_t sleep_ms) {
    kvl_sockaddr target = address != nullptr ? *address : kvl_sockaddr{};
    int family = 0;
    int type = 0;
    if ((address == nullptr && kvl_net_make_addr(host, port, &target) != 0) ||
        kvl_net_parse_proto(protocol, &family, &type) != 0) {
        return kNoSocket;
    }
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) {
            kvl_crt_sleep(sleep_ms);
        }
        kvl::Socket socket(kvl::open_socket(target.family == AF_INET6 ? AF_INET6 : family, type));
        if (!socket) {
            return kNoSocket;
        }
        if (begin_connecting(socket.get(), target)) {
            kvl_net_set_nonblocking(socket.get());
            return socket.release();
        }
    }
    return kNoSocket;
}

kvl_socket_t kvl_net_connect_tcp(const char* host, uint16_t port) {
    return connect_by_name(host, port, "tcp");
}

kvl_socket_t kvl_net_connect_udp(const char* host, uint16_t port) {
    return connect_by_name(host, port, "udp");
}

kvl_socket_t kvl_net_connect_tcp_addr(const kvl_sockaddr* address) {
    return connect_by_address(address, "tcp");
}

kvl_socket_t kvl_net_connect_udp_addr(const kvl_sockaddr* address) {
    return connect_by_address(address, "udp");
}

int kvl_net_connect_addr(kvl_socket_t socket, const kvl_sockaddr* address) {
    if (address == nullptr) {
        return -1;
    }
    return winsock.connect(socket, &address->any, kvl::target_length(*address));
}

kvl_socket_t kvl_net_listen(uint16_t port, const char* protocol, int backlog) {
    return kvl_net_listen_on(port, protocol, backlog, nullptr);
}

kvl_socket_t kvl_net_listen_on(uint16_t port, const char* protocol, int backlog, const char* host) {
    int family = 0;
    int type = 0;
    if (port == 0 || kvl_net_parse_proto(protocol, &family, &type) != 0) {
        return kNoSocket;
    }
    kvl_sockaddr address{};
    address.family = static_cast<ADDRESS_FAMILY>(family);
    if (host != nullptr && *host != '\0' && kvl_net_resolve(host, &address) != 0) {
        return kNoSocket;
    }
    kvl::Socket socket(kvl::open_socket(address.family, type));
    if (!socket) {
        return kNoSocket;
    }
    kvl_net_set_port(&address, port);
    const bool ready = winsock.bind(socket.get(), &address.any, kvl_net_addr_len(&address)) == 0 &&
                       (type == SOCK_DGRAM || winsock.listen(socket.get(), backlog) == 0);
    return ready ? socket.release() : kNoSocket;
}

kvl_socket_t kvl_net_accept(kvl_socket_t socket, uint32_t ms) {
    if (kvl_net_wait_readable(socket, ms) == 0) {
        return kNoSocket;
    }
    kvl_sockaddr peer{};
    int length = sizeof(peer);
    const kvl_socket_t accepted = winsock.accept(socket, &peer.any, &length);
    kvl_net_set_nonblocking(accepted);
    return accepted;
}
