#include "runtime/net/resolver.h"

#include "runtime/bytes.h"
#include "runtime/scope_guard.h"

using kvl::winsock;

int kvl_net_resolve(const char* host, kvl_sockaddr* address) {
    if (host == nullptr || address == nullptr) {
        return -1;
    }
    *address = {};
    return kvl_net_ipv6 ? kvl_net_getaddrinfo(host, address) : kvl_net_resolve_ipv4(host, address);
}

int kvl_net_make_addr(const char* host, uint16_t port, kvl_sockaddr* address) {
    if (kvl_net_resolve(host, address) != 0) {
        return -1;
    }
    kvl_net_set_port(address, port);
    return 0;
}

int kvl_net_getaddrinfo(const char* host, kvl_sockaddr* address) {
    if (!winsock.getaddrinfo || !winsock.freeaddrinfo) {
        return -1;
    }
    const addrinfo hints{.ai_family = kvl_net_ipv6 ? AF_UNSPEC : AF_INET,
                         .ai_socktype = SOCK_STREAM};
    addrinfo* found = nullptr;
    if (winsock.getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        return -1;
    }
    const kvl::ScopeGuard free_list([found] { winsock.freeaddrinfo(found); });
    if (found->ai_addrlen > sizeof(*address)) {
        return -1;
    }
    kvl_memcpy(address, found->ai_addr, found->ai_addrlen);
    return 0;
}

int kvl_net_resolve_ipv4(const char* host, kvl_sockaddr* address) {
    if (!kvl::require_winsock()) {
        return -1;
    }
    address->family = AF_INET;
    in_addr& number = address->ipv4.sin_addr;
    number.s_addr = winsock.inet_addr(host);
    if (number.s_addr != INADDR_NONE) {
        return 0;
    }
    const hostent* entry = winsock.gethostbyname(host);
    if (entry == nullptr || entry->h_length != sizeof(number) || entry->h_addr_list[0] == nullptr) {
        return -1;
    }
    kvl_memcpy(&number, entry->h_addr_list[0], sizeof(number));
    return 0;
}
