#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/net/connection.h"
#include "runtime/net/resolver.h"
#include "runtime/net/select.h"
#include "runtime/net/socket.h"
#include "runtime/net/transfer.h"
#include "tests/support/replace.h"
#include "tests/support/virtual_clock.h"

namespace {

using kvl::kNoSocket;
using testing::ElementsAre;

constexpr uint32_t kPatience = 60'000;

std::string text_of(const kvl_sockaddr& address) {
    char text[64];
    EXPECT_EQ(kvl_net_addr_to_text(&address, text, sizeof(text)), 0);
    return text;
}

kvl_sockaddr address_of(const kvl::Socket& socket) {
    kvl_sockaddr address{};
    EXPECT_EQ(kvl_net_getsockname(socket.get(), &address), 0);
    return address;
}

uint16_t port_of(const kvl::Socket& socket) {
    return ntohs(address_of(socket).ipv4.sin_port);
}

class Sockets : public testing::Test {
protected:
    Sockets() { EXPECT_EQ(kvl_net_init(kvl::kNetAllOptions), 0); }

    // Whatever address is asked for, the socket gets a free port of the loopback interface.
    std::string asked_address;
    REPLACED(bind) private_port{[this](SOCKET socket, const sockaddr* address, int length) {
        kvl_sockaddr copy{};
        std::memcpy(&copy, address, static_cast<size_t>(length));
        asked_address = text_of(copy);
        kvl_net_make_addr("127.0.0.1", 0, &copy);
        return bind(socket, &copy.any, sizeof(copy.ipv4));
    }};
};

TEST(Winsock, LoadsAllThatItNeedsOrNothing) {
    {
        const test::Missing missing("WSAAddressToStringA");
        EXPECT_EQ(kvl_net_init(kvl::kNetAllOptions), -1);
        EXPECT_FALSE(kvl_net_loaded || kvl_net_ipv6);
        EXPECT_EQ(kvl_net_open("tcp"), kNoSocket);
        EXPECT_EQ(kvl_net_connect_tcp("127.0.0.1", 80), kNoSocket);
        EXPECT_EQ(GetLastError(), DWORD{WSANOTINITIALISED});
        kvl_net_cleanup();
    }
    {
        const test::Missing missing("freeaddrinfo");
        EXPECT_EQ(kvl_net_init(kvl::kNetAllOptions), 0);
        EXPECT_TRUE(kvl_net_loaded && !kvl_net_ipv6);
    }
    EXPECT_EQ(kvl_net_init(~kvl::kNetAllowIpv6), 0);
    EXPECT_FALSE(kvl_net_ipv6);
    EXPECT_EQ(kvl_net_init(kvl::kNetAllowIpv6), 0);
    EXPECT_TRUE(kvl_net_ipv6);
    kvl_net_cleanup();
    EXPECT_FALSE(kvl_net_loaded || kvl_net_ipv6);

    REPLACED(WSAStartup) refused{test::returning(WSASYSNOTREADY)};
    EXPECT_EQ(kvl_net_init(0), -1);
    EXPECT_TRUE(kvl_net_loaded);
}

TEST_F(Sockets, CarryAStreamUntilItIsClosed) {
    const kvl::Socket server(kvl_net_listen(4000, "TCp4", 4));
    ASSERT_TRUE(server);
    EXPECT_EQ(asked_address, "0.0.0.0:4000");
    EXPECT_EQ(kvl_net_accept(server.get(), 0), kNoSocket) << "must not block";

    kvl::Socket client(kvl_net_connect_tcp("127.0.0.1", port_of(server)));
    kvl::Socket served(kvl_net_accept(server.get(), kPatience));
    ASSERT_TRUE(client && served);
    EXPECT_EQ(kvl_net_set_nodelay(served.get()), 0);
    EXPECT_EQ(kvl_net_socket_error(client.get()), 0);
    char buffer[32] = {};
    EXPECT_EQ(kvl_net_peer_addr_text(served.get(), buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "127.0.0.1");

    EXPECT_EQ(kvl_net_recv_timeout(served.get(), buffer, 0, 0), kvl::kRecvNoBuffer);
    EXPECT_EQ(kvl_net_recv_timeout(served.get(), buffer, 8, 1), kvl::kRecvTimedOut);
    EXPECT_EQ(kvl_net_peek_timeout(served.get(), buffer, 8, 1), 0);
    EXPECT_EQ(kvl_net_recv_timeout(served.get(), buffer, 8, 0), -1);
    EXPECT_EQ(GetLastError(), DWORD{WSAEWOULDBLOCK});

    EXPECT_EQ(kvl_net_send(served.get(), "hello", 6), 6);
    served.reset();
    EXPECT_EQ(kvl_net_peek_timeout(client.get(), buffer, 2, kPatience), 2);
    EXPECT_EQ(kvl_net_recv_timeout(client.get(), buffer, 8, kPatience), 6);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(kvl_net_recv_timeout(client.get(), buffer, 8, kPatience), 0);

    const kvl_sockaddr address = address_of(server);
    client.reset(kvl_net_connect_tcp_addr(&address));
    served.reset(kvl_net_accept(server.get(), kPatience));
    EXPECT_EQ(kvl_net_set_abortive_close(served.get()), 0);
    linger closing{.l_linger = 1};
    int size = sizeof(closing);
    getsockopt(served.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&closing), &size);
    EXPECT_TRUE(closing.l_onoff != 0 && closing.l_linger == 0);

    const kvl::Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(kvl_net_close(reinterpret_cast<kvl_socket_t>(event.get())), 0);
    EXPECT_TRUE(SetEvent(event.get())) << "what is no socket stays open";
}

TEST_F(Sockets, CarryDatagramsAndNameTheSender) {
    const kvl::Socket server(kvl_net_listen_on(4001, "udp6", 0, "127.0.0.1"));
    ASSERT_TRUE(server) << "the host's family wins over the protocol's";
    EXPECT_EQ(asked_address, "127.0.0.1:4001");
    const kvl::Socket client(kvl_net_connect_udp("127.0.0.1", port_of(server)));
    BOOL broadcasts = FALSE;
    int size = sizeof(broadcasts);
    getsockopt(client.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&broadcasts), &size);
    EXPECT_TRUE(broadcasts);

    char buffer[8];
    kvl_sockaddr sender{};
    EXPECT_EQ(kvl_net_sendto(client.get(), "", 0, nullptr), 0);
    EXPECT_EQ(kvl_net_recvfrom_timeout(server.get(), buffer, 8, &sender, 1), 0);
    EXPECT_EQ(kvl_net_sendto(client.get(), "ping", 5, nullptr), 5);
    EXPECT_EQ(kvl_net_recvfrom_timeout(server.get(), buffer, 8, &sender, kPatience), 5);
    EXPECT_EQ(text_of(sender), text_of(address_of(client)));
    EXPECT_EQ(kvl_net_sendto(server.get(), "pong", 5, &sender), 5);
    EXPECT_EQ(kvl_net_recvfrom_timeout(client.get(), buffer, 8, nullptr, kPatience), 5);
    EXPECT_STREQ(buffer, "pong");

    kvl_sockaddr peer{};
    EXPECT_EQ(kvl_net_getpeername(server.get(), &peer), -1);
    EXPECT_EQ(kvl_net_connect_addr(server.get(), &sender), 0);
    EXPECT_EQ(kvl_net_getpeername(server.get(), &peer), 0);
    EXPECT_EQ(text_of(peer), text_of(sender));
}

// Against doubles, because the machine that runs the tests may have no IPv6.
TEST_F(Sockets, AnIpv6DatagramSocketJoinsAllNodesAndOpensEvenIfItCannot) {
    REPLACED(socket) opened{[](int family, int type, int protocol) {
        EXPECT_EQ(family, AF_INET6);
        return socket(AF_INET, type, protocol);
    }};
    std::vector<std::tuple<int, int, std::string>> options;
    REPLACED(setsockopt) refused{[&](SOCKET, int level, int option, const char* value, int size) {
        options.emplace_back(level, option, std::string(value, value + size));
        return SOCKET_ERROR;
    }};
    EXPECT_TRUE(kvl::Socket(kvl_net_open("tcp6")));
    EXPECT_TRUE(kvl::Socket(kvl_net_open("udp6")));

    const std::string all_nodes = "\xFF\x02" + std::string(13, '\0') + "\x01";
    const std::string any_interface(4, '\0');
    EXPECT_THAT(options, ElementsAre(std::tuple(41, 12, all_nodes + any_interface)));
}

TEST_F(Sockets, RefuseBadNamesAndNeverListenMoreWidelyThanAsked) {
    for (const char* name : {"TCP4", "tcp5", "tcpx", "tcp44", "sctp", "tdp", "t", ""}) {
        EXPECT_EQ(kvl_net_open(name), kNoSocket) << name;
    }
    EXPECT_EQ(kvl_net_open(nullptr), kNoSocket);
    EXPECT_EQ(kvl_net_listen(0, "tcp", 1), kNoSocket);
    EXPECT_EQ(kvl_net_connect_tcp("127.0.0.1", 0), kNoSocket);

    kvl_net_init(0);
    REPLACED(gethostbyname) unknown{test::returning(nullptr)};
    EXPECT_EQ(kvl_net_listen_on(4002, "tcp", 1, "nowhere.example"), kNoSocket);
    EXPECT_EQ(asked_address, "");
}

TEST_F(Sockets, ConnectRetriesOnNewSocketsAndKeepsTheReason) {
    const test::VirtualClock clock;
    std::vector<int> families;
    std::vector<int> lengths;
    int closed = 0;
    REPLACED(socket) opened{[&](int family, int type, int protocol) {
        families.push_back(family);
        return socket(AF_INET, type, protocol);
    }};
    REPLACED(connect) refused{[&](SOCKET, const sockaddr*, int length) {
        lengths.push_back(length);
        SetLastError(WSAECONNREFUSED);
        return SOCKET_ERROR;
    }};
    REPLACED(closesocket) counted{[&](SOCKET socket) { return ++closed, closesocket(socket); }};

    EXPECT_EQ(kvl_net_connect("127.0.0.1", 9, "tcp", nullptr, 3, 250), kNoSocket);
    EXPECT_EQ(GetLastError(), DWORD{WSAECONNREFUSED});
    EXPECT_THAT(clock.sleeps, ElementsAre(250, 250));

    const kvl_sockaddr ipv6{.ipv6 = {.sin6_family = AF_INET6}};
    kvl_net_connect_tcp_addr(&ipv6);
    kvl_net_init(0);
    kvl_net_connect_tcp_addr(&ipv6);
    EXPECT_THAT(families, ElementsAre(AF_INET, AF_INET, AF_INET, AF_INET6, AF_INET6));
    EXPECT_THAT(lengths, ElementsAre(16, 16, 16, 28, 16));
    EXPECT_EQ(closed, 5);
}

TEST_F(Sockets, SetsKeepTheirOrderAndSelectNeedsALimit) {
    kvl_fd_set set;
    kvl_net_fd_zero(&set);
    for (const kvl_socket_t socket : {4U, 8U, 4U, 12U, 16U}) {
        kvl_net_fd_set(socket, &set);
    }
    kvl_net_fd_clr(8, &set);
    kvl_net_fd_clr(99, &set);
    EXPECT_THAT(std::vector(set.fd_array, set.fd_array + set.fd_count), ElementsAre(4, 12, 16));

    for (kvl_socket_t socket = 100; socket < 200; ++socket) {
        kvl_net_fd_set(socket, &set);
    }
    EXPECT_EQ(set.fd_count, 64U);
    EXPECT_TRUE(kvl_net_fd_isset(160, &set));
    EXPECT_FALSE(kvl_net_fd_isset(161, &set));

    std::vector<long> limits;
    REPLACED(select) recorded{[&](int, fd_set*, fd_set*, fd_set*, const timeval* limit) {
        limits.insert(limits.end(), {limit->tv_sec, limit->tv_usec});
        return 0;
    }};
    EXPECT_EQ(kvl_net_select(0, &set, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(kvl_net_wait_readable(4, 0), 1);
    EXPECT_EQ(kvl_net_wait_readable(4, 2345), 0);
    EXPECT_THAT(limits, ElementsAre(2, 345'000));
}

}  // namespace
