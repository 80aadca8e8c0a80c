#pragma once

// Client and server sockets. What gives a socket gives kvl::kNoSocket on failure.

#include <cstdint>

#include "runtime/net/address.h"

// Connects to `address`, or to host and port when that is null, with up to `tries` attempts and a
// pause between them. A stream socket may still be connecting: it stands once it is writable.
kvl_socket_t kvl_net_connect(const char* host, uint16_t port, const char* protocol,
                             const kvl_sockaddr* address, int tries, uint32_t sleep_ms);

// Three quick tries. The port must not be 0.
kvl_socket_t kvl_net_connect_tcp(const char* host, uint16_t port);
kvl_socket_t kvl_net_connect_udp(const char* host, uint16_t port);

// One try.
kvl_socket_t kvl_net_connect_tcp_addr(const kvl_sockaddr* address);
kvl_socket_t kvl_net_connect_udp_addr(const kvl_sockaddr* address);

// Connects a socket that is open already, and gives Winsock's result.
int kvl_net_connect_addr(kvl_socket_t socket, const kvl_sockaddr* address);

// A socket bound to the port on every interface, and listening if it is a stream socket. The port
// must not be 0.
kvl_socket_t kvl_net_listen(uint16_t port, const char* protocol, int backlog);

// The same on the address of `host` alone, in that address's family, unless the host is empty.
kvl_socket_t kvl_net_listen_on(uint16_t port, const char* protocol, int backlog, const char* host);

// The next connection, waited for up to `ms`.
kvl_socket_t kvl_net_accept(kvl_socket_t socket, uint32_t ms);
