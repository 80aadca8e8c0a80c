#pragma once

// The kvl socket layer stands on Winsock 2, loaded at run time. Its operations give -1 on failure
// unless said otherwise, and leave the thread's last error as Winsock set it.
//
// The layer's state is process-wide and unguarded: start it before any concurrent use.

#include <winsock2.h>

#include <ws2tcpip.h>

#include <cstdint>

#include "runtime/entry_point.h"

using kvl_socket_t = SOCKET;

// Every required Winsock function was found.
extern bool kvl_net_loaded;
// Names are resolved with getaddrinfo, and IPv6 targets are allowed.
extern bool kvl_net_ipv6;

// Loads Winsock afresh and starts it. When only the start fails, the library stays loaded.
int kvl_net_init(uint32_t flags);

// Loads Winsock without starting it. On failure the layer is unloaded.
int kvl_net_load(uint32_t flags);

// Stops Winsock and unloads it.
void kvl_net_cleanup();

// Unloads Winsock without stopping it.
void kvl_net_unload();

namespace kvl {

inline constexpr kvl_socket_t kNoSocket = INVALID_SOCKET;

// Flags of kvl_net_init and kvl_net_load.
inline constexpr uint32_t kNetAllowIpv6 = 0x2;
inline constexpr uint32_t kNetAllOptions = 0xFFFFFFFF;

struct WinsockApi {
    KVL_ENTRY_POINT(WSAStartup);
    KVL_ENTRY_POINT(WSACleanup);
    KVL_ENTRY_POINT(socket);
    KVL_ENTRY_POINT(sendto);
    KVL_ENTRY_POINT(select);
    KVL_ENTRY_POINT(recvfrom);
    KVL_ENTRY_POINT(send);
    KVL_ENTRY_POINT(recv);
    KVL_ENTRY_POINT(bind);
    KVL_ENTRY_POINT(getsockname);
    KVL_ENTRY_POINT(shutdown);
    KVL_ENTRY_POINT(closesocket);
    KVL_ENTRY_POINT(setsockopt);
    KVL_ENTRY_POINT(getsockopt);
    KVL_ENTRY_POINT(ioctlsocket);
    KVL_ENTRY_POINT(WSAGetLastError);
    KVL_ENTRY_POINT(WSASetLastError);
    KVL_ENTRY_POINT(connect);
    KVL_ENTRY_POINT(accept);
    KVL_ENTRY_POINT(listen);
    KVL_ENTRY_POINT(getpeername);
    KVL_ENTRY_POINT(getprotobyname);
    KVL_ENTRY_POINT(gethostname);
    KVL_ENTRY_POINT(gethostbyname);
    KVL_ENTRY_POINT(gethostbyaddr);
    KVL_ENTRY_POINT(getservbyname);
    KVL_ENTRY_POINT(inet_addr);
    KVL_ENTRY_POINT(inet_ntoa);
    KVL_ENTRY_POINT(htonl);
    KVL_ENTRY_POINT(htons);
    KVL_ENTRY_POINT(ntohl);
    KVL_ENTRY_POINT(ntohs);
    KVL_ENTRY_POINT(__WSAFDIsSet);
    KVL_ENTRY_POINT(WSAStringToAddressA);
    KVL_ENTRY_POINT(WSAAddressToStringA);

    // Bound only when kvl_net_ipv6 is set.
    KVL_ENTRY_POINT(getaddrinfo);
    KVL_ENTRY_POINT(freeaddrinfo);
};

// For the layer's own files; callable while kvl_net_loaded is set.
extern WinsockApi winsock;

// False, with the last error WSANOTINITIALISED, while the layer is unloaded. Asked wherever a
// socket or an address is first made, so that a caller whose start failed gets a failure and no
// crash.
[[nodiscard]] bool require_winsock();

}  // namespace kvl
