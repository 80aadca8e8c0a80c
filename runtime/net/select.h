#pragma once

// Socket sets, and waiting for sockets.

#include <cstdint>

#include "runtime/net/winsock.h"

// At most 64 sockets, without repeats, in the order in which they were added.
using kvl_fd_set = fd_set;
static_assert(FD_SETSIZE == 64);

void kvl_net_fd_zero(kvl_fd_set* set);
// Does nothing when the socket is in the set already, or the set is full.
void kvl_net_fd_set(kvl_socket_t socket, kvl_fd_set* set);
void kvl_net_fd_clr(kvl_socket_t socket, kvl_fd_set* set);
int kvl_net_fd_isset(kvl_socket_t socket, kvl_fd_set* set);

// Winsock's select; `nfds` is unused. The layer never waits without limit, so a null time-out
// fails at once.
int kvl_net_select(int nfds, kvl_fd_set* read, kvl_fd_set* write, kvl_fd_set* except,
                   const timeval* timeout);

// 1 when the socket becomes readable within `ms`, else 0. For 0 ms it answers 1 without looking.
int kvl_net_wait_readable(kvl_socket_t socket, uint32_t ms);

namespace kvl {

kvl_fd_set set_of(kvl_socket_t socket);
timeval timeout_of(uint32_t ms);

}  // namespace kvl
