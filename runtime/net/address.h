#pragma once

// Socket addresses: their layout, their text and their prefixes.

#include <cstddef>
#include <cstdint>

#include "runtime/net/winsock.h"

// Room for an address of either family. The largest member is first, so that {} clears it all.
union kvl_sockaddr {
    sockaddr_in6 ipv6;
    sockaddr_in ipv4;
    sockaddr any;
    ADDRESS_FAMILY family;
};
static_assert(sizeof(kvl_sockaddr) == 28);

namespace kvl {
inline constexpr size_t kIpv6AddressSize = 16;
inline constexpr size_t kUrlHostSize = 131;

// The length that connect and sendto are given: 0, which they refuse, for an unknown family.
int target_length(const kvl_sockaddr& address);
}  // namespace kvl

// 28 for IPv6, else 16.
int kvl_net_addr_len(const kvl_sockaddr* address);

// Does nothing for a null address or an unknown family.
void kvl_net_set_port(kvl_sockaddr* address, uint16_t port);

// The address of a socket's own end, and of its peer.
int kvl_net_getsockname(kvl_socket_t socket, kvl_sockaddr* address);
int kvl_net_getpeername(kvl_socket_t socket, kvl_sockaddr* address);

// An address as text, with its port or without. The text is empty after a failure.
int kvl_net_addr_to_text(const kvl_sockaddr* address, char* text, int size);
int kvl_net_addr_to_text_noport(const kvl_sockaddr* address, char* text, int size);

// Either end of a socket as text, without the port.
int kvl_net_local_addr_text(kvl_socket_t socket, char* text, int size);
int kvl_net_peer_addr_text(kvl_socket_t socket, char* text, int size);

// "IPv4", "IPv6" or "unknown".
const char* kvl_net_family_name(int family);

// Clears all but the first `bits` bits of a 16-byte address.
void kvl_net_mask_prefix(uint8_t* address, uint32_t bits);

// True when two 16-byte addresses agree in their first `bits` bits.
bool kvl_net_prefix_equal(const uint8_t* a, const uint8_t* b, uint32_t bits);

// The host as it stands in a URL: an IPv6 address in brackets, without a zone, cut at 128
// characters. The output holds kvl::kUrlHostSize bytes.
void kvl_net_url_host(char* output, const char* host);
