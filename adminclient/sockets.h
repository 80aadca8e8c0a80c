#pragma once

// Reaching the licence manager, and waiting for its socket.

#include <cstdint>

#include "adminclient/status.h"
#include "runtime/net/winsock.h"

// Starts the socket layer unless it runs already.
mrdv_admin_status mrdv_admin_net_ready();

// Tries to connect for three to four seconds. Gives 0, or -1 with kvl::kNoSocket stored.
int mrdv_admin_connect(kvl_socket_t* socket, const char* host, uint16_t port);

// The waits give 1 when the socket is ready, 0 when the time ran out and -1 on failure.

// A connection that was refused is a failure. With 0 ms it polls.
int mrdv_admin_wait_connected(kvl_socket_t socket, uint32_t ms);

// With 0 ms these two fail at once, which is how a used-up deadline ends an exchange.
int mrdv_admin_wait_writable(kvl_socket_t socket, uint32_t ms);
int mrdv_admin_wait_readable(kvl_socket_t socket, uint32_t ms);
