#pragma once

// From host names to addresses. Each gives 0 and the first address found, or -1.

#include <cstdint>

#include "runtime/net/address.h"

// Either family when kvl_net_ipv6 is set, else IPv4. The port is 0.
int kvl_net_resolve(const char* host, kvl_sockaddr* address);

// As kvl_net_resolve, with a port.
int kvl_net_make_addr(const char* host, uint16_t port, kvl_sockaddr* address);

// The two roads of kvl_net_resolve. Neither clears the address first.
int kvl_net_getaddrinfo(const char* host, kvl_sockaddr* address);
int kvl_net_resolve_ipv4(const char* host, kvl_sockaddr* address);
