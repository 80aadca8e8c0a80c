#include "runtime/net/socket.h"

#include <string_view>

#include "runtime/text/text.h"

using kvl::winsock;

namespace {

template <class Value>
int set_option(kvl_socket_t socket, int level, int option, const Value& value) {
    return winsock.setsockopt(socket, level, option, reinterpret_cast<const char*>(&value),
                              sizeof(value));
}

bool get_option(kvl_socket_t socket, int option, int& value) {
    int size = sizeof(value);
    return winsock.getsockopt(socket, SOL_SOCKET, option, reinterpret_cast<char*>(&value), &size) ==
           0;
}

void join_all_nodes_group(kvl_socket_t socket) {
    char text[] = "ff02::1";
    kvl_sockaddr group{};
    int length = sizeof(group);
    if (winsock.WSAStringToAddressA(text, AF_INET6, nullptr, &group.any, &length) == 0) {
        kvl_net_join_group(socket, &group);
    }
}

}  // namespace

kvl_socket_t kvl::open_socket(int family, int type) {
    if (!require_winsock()) {
        return kNoSocket;
    }
    const kvl_socket_t socket = winsock.socket(family, type, 0);
    if (socket == kNoSocket) {
        return kNoSocket;
    }
    kvl_net_set_nonblocking(socket);
    if (type == SOCK_DGRAM && family == AF_INET) {
        set_option(socket, SOL_SOCKET, SO_BROADCAST, TRUE);
    } else if (type == SOCK_DGRAM) {
        join_all_nodes_group(socket);
    }
    return socket;
}

int kvl_net_parse_proto(const char* protocol, int* family, int* type) {
    if (protocol == nullptr) {
        return -1;
    }
    const bool is_tcp = kvl_strncasecmp(protocol, "tc", 2) == 0;
    if (!is_tcp && kvl_strncasecmp(protocol, "ud", 2) != 0) {
        return -1;
    }
    const std::string_view ending = protocol + 2;
    if (ending != "p" && ending != "p4" && ending != "p6") {
        return -1;
    }
    *family = ending == "p6" ? AF_INET6 : AF_INET;
    *type = is_tcp ? SOCK_STREAM : SOCK_DGRAM;
    return 0;
}

kvl_socket_t kvl_net_open(const char* protocol) {
    int family = 0;
    int type = 0;
    if (kvl_net_parse_proto(protocol, &family, &type) != 0) {
        return kvl::kNoSocket;
    }
    return kvl::open_socket(family, type);
}

int kvl_net_close(kvl_socket_t socket) {
    if (!kvl_net_is_socket(socket)) {
        return 0;
    }
    winsock.shutdown(socket, SD_BOTH);
    return winsock.closesocket(socket);
}

void kvl_net_set_nonblocking(kvl_socket_t socket) {
    if (socket != kvl::kNoSocket) {
        u_long enabled = 1;
        winsock.ioctlsocket(socket, static_cast<long>(FIONBIO), &enabled);
    }
}

int kvl_net_set_nodelay(kvl_socket_t socket) {
    return set_option(socket, IPPROTO_TCP, TCP_NODELAY, TRUE);
}

int kvl_net_set_abortive_close(kvl_socket_t socket) {
    return set_option(socket, SOL_SOCKET, SO_LINGER, linger{.l_onoff = 1, .l_linger = 0});
}

int kvl_net_join_group(kvl_socket_t socket, const kvl_sockaddr* address) {
    if (address->family != AF_INET6) {
        return 0;
    }
    const ipv6_mreq request{.ipv6mr_multiaddr = address->ipv6.sin6_addr, .ipv6mr_interface = 0};
    return set_option(socket, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, request) == 0 ? 0 : -1;
}

bool kvl_net_is_socket(kvl_socket_t socket) {
    int type = 0;
    return kvl::require_winsock() && get_option(socket, SO_TYPE, type);
}

int kvl_net_socket_error(kvl_socket_t socket) {
    int error = 0;
    return get_option(socket, SO_ERROR, error) ? error : static_cast<int>(GetLastError());
}
