#pragma once

// Sending and receiving. Each gives a byte count, or -1 with Winsock's last error (WSAEWOULDBLOCK
// when the socket is not ready). A time-out of 0 ms means no wait before the call.

#include <cstdint>

#include "runtime/net/address.h"

namespace kvl {
// The further results of kvl_net_recv_timeout.
inline constexpr int kRecvNoBuffer = -2;
inline constexpr int kRecvTimedOut = -3;
}  // namespace kvl

int kvl_net_send(kvl_socket_t socket, const void* buffer, int length);

// Sends to the connected peer when the address is null. An empty datagram is not sent.
int kvl_net_sendto(kvl_socket_t socket, const void* buffer, int length,
                   const kvl_sockaddr* address);

// 0 means that the peer has closed.
int kvl_net_recv_timeout(kvl_socket_t socket, void* buffer, int length, uint32_t ms);

// Leaves the bytes to be received again. 0 without a buffer, or when nothing comes in time.
int kvl_net_peek_timeout(kvl_socket_t socket, void* buffer, int length, uint32_t ms);

// The sender may be null. 0 when nothing comes in time.
int kvl_net_recvfrom_timeout(kvl_socket_t socket, void* buffer, int length, kvl_sockaddr* sender,
                             uint32_t ms);
