#include "runtime/net/address.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "runtime/bytes.h"

using kvl::winsock;

namespace {

constexpr size_t kMaxUrlHostLength = kvl::kUrlHostSize - sizeof("[]");

using EndQuery = int(WSAAPI*)(SOCKET, sockaddr*, int*);

int query_end(EndQuery query, kvl_socket_t socket, kvl_sockaddr* address) {
    if (socket == kvl::kNoSocket || socket == 0 || address == nullptr) {
        return -1;
    }
    int length = sizeof(*address);
    return query(socket, &address->any, &length);
}

// False when the buffer cannot hold even the empty text.
bool clear_text(char* text, int size) {
    if (text == nullptr || size < 1) {
        return false;
    }
    *text = '\0';
    return true;
}

int end_text(EndQuery query, kvl_socket_t socket, char* text, int size) {
    if (!clear_text(text, size)) {
        return -1;
    }
    kvl_sockaddr address{};
    const int result = query_end(query, socket, &address);
    return result != 0 ? result : kvl_net_addr_to_text_noport(&address, text, size);
}

std::array<uint8_t, kvl::kIpv6AddressSize> masked_copy(const uint8_t* address, uint32_t bits) {
    std::array<uint8_t, kvl::kIpv6AddressSize> copy;
    std::copy_n(address, copy.size(), copy.begin());
    kvl_net_mask_prefix(copy.data(), bits);
    return copy;
}

}  // namespace

int kvl::target_length(const kvl_sockaddr& address) {
    const bool known = address.family == AF_INET || address.family == AF_INET6;
    return known ? kvl_net_addr_len(&address) : 0;
}

int kvl_net_addr_len(const kvl_sockaddr* address) {
    return address->family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

void kvl_net_set_port(kvl_sockaddr* address, uint16_t port) {
    if (address == nullptr) {
        return;
    }
    if (address->family == AF_INET) {
        address->ipv4.sin_port = winsock.htons(port);
    } else if (address->family == AF_INET6) {
        address->ipv6.sin6_port = winsock.htons(port);
    }
}

int kvl_net_getsockname(kvl_socket_t socket, kvl_sockaddr* address) {
    return query_end(winsock.getsockname, socket, address);
}

int kvl_net_getpeername(kvl_socket_t socket, kvl_sockaddr* address) {
    return query_end(winsock.getpeername, socket, address);
}

int kvl_net_addr_to_text(const kvl_sockaddr* address, char* text, int size) {
    if (!clear_text(text, size) || address == nullptr) {
        return -1;
    }
    kvl_sockaddr copy = *address;
    auto length = static_cast<DWORD>(size);
    return winsock.WSAAddressToStringA(&copy.any, sizeof(copy), nullptr, text, &length) == 0 ? 0
                                                                                             : -1;
}

int kvl_net_addr_to_text_noport(const kvl_sockaddr* address, char* text, int size) {
    if (address == nullptr) {
        return kvl_net_addr_to_text(address, text, size);
    }
    kvl_sockaddr portless = *address;
    kvl_net_set_port(&portless, 0);
    return kvl_net_addr_to_text(&portless, text, size);
}

int kvl_net_local_addr_text(kvl_socket_t socket, char* text, int size) {
    return end_text(winsock.getsockname, socket, text, size);
}

int kvl_net_peer_addr_text(kvl_socket_t socket, char* text, int size) {
    return end_text(winsock.getpeername, socket, text, size);
}

const char* kvl_net_family_name(int family) {
    switch (family) {
    case AF_INET:
        return "IPv4";
    case AF_INET6:
        return "IPv6";
    default:
        return "unknown";
    }
}

void kvl_net_mask_prefix(uint8_t* address, uint32_t bits) {
    constexpr uint8_t kLeadingBits[] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    const size_t whole_bytes = bits / 8;
    if (whole_bytes >= kvl::kIpv6AddressSize) {
        return;
    }
    address[whole_bytes] &= kLeadingBits[bits % 8];
    std::fill(address + whole_bytes + 1, address + kvl::kIpv6AddressSize, uint8_t{0});
}

bool kvl_net_prefix_equal(const uint8_t* a, const uint8_t* b, uint32_t bits) {
    return kvl_memcmp(masked_copy(a, bits).data(), masked_copy(b, bits).data(),
                      kvl::kIpv6AddressSize) == 0;
}

void kvl_net_url_host(char* output, const char* host) {
    const std::string_view name = host;
    const bool is_ipv6 = name.find(':') < name.find('.');
    if (is_ipv6) {
        *output++ = '[';
    }
    output = std::copy_n(host, std::min({name.find('%'), name.size(), kMaxUrlHostLength}), output);
    if (is_ipv6) {
        *output++ = ']';
    }
    *output = '\0';
}
