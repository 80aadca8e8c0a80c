#pragma once

// Opening and closing sockets, and their options. Every socket of the layer is non-blocking.

#include "runtime/net/address.h"
#include "runtime/net/winsock.h"
#include "runtime/unique_handle.h"

// Reads a protocol name, "tcp" or "udp" with an optional 4 or 6, into an address family and a
// socket type. Only the first two letters may be capitals.
int kvl_net_parse_proto(const char* protocol, int* family, int* type);

// A new socket, or kvl::kNoSocket. A datagram socket is ready to reach its whole link: by broadcast
// for IPv4, as a member of the all-nodes group for IPv6.
kvl_socket_t kvl_net_open(const char* protocol);

// Shuts down and closes. A handle that is no socket is left alone, with the result 0.
int kvl_net_close(kvl_socket_t socket);

void kvl_net_set_nonblocking(kvl_socket_t socket);
int kvl_net_set_nodelay(kvl_socket_t socket);

// Makes closing reset the connection.
int kvl_net_set_abortive_close(kvl_socket_t socket);

// Joins an IPv6 multicast group. For another family there is nothing to do, and the result is 0.
int kvl_net_join_group(kvl_socket_t socket, const kvl_sockaddr* address);

bool kvl_net_is_socket(kvl_socket_t socket);

// The socket's pending error, or the reason why it cannot be read.
int kvl_net_socket_error(kvl_socket_t socket);

namespace kvl {

using Socket = UniqueHandle<kvl_socket_t, kvl_net_close>;

// kvl_net_open for a protocol name that is parsed already.
kvl_socket_t open_socket(int family, int type);

}  // namespace kvl
