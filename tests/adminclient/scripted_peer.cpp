#include "tests/adminclient/scripted_peer.h"

#include <gtest/gtest.h>

namespace test {
namespace {

SOCKET open_socket() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    return WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
}

bool receive_more(SOCKET connection, std::string& text, DWORD flags = 0) {
    char bytes[4096];
    WSABUF buffer{sizeof(bytes), bytes};
    DWORD count = 0;
    if (WSARecv(connection, &buffer, 1, &count, &flags, nullptr, nullptr) != 0) {
        return false;
    }
    text.append(bytes, count);
    return count != 0;
}

bool is_whole(const std::string& request) {
    constexpr std::string_view kLength = "Content-Length:";
    const size_t header_end = request.find("\r\n\r\n");
    return header_end != std::string::npos &&
           request.size() - header_end - 4 >=
               std::stoul(request.substr(request.find(kLength) + kLength.size(), 16));
}

}  // namespace

LoopbackPort::LoopbackPort() : socket_(open_socket()) {
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(address_);
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address_), size), 0);
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address_), &size);
}

LoopbackPort::~LoopbackPort() {
    closesocket(socket_);
}

ScriptedPeer::ScriptedPeer(std::string reply, Then then) {
    EXPECT_EQ(listen(socket_, 2), 0);
    thread_ = std::thread(&ScriptedPeer::serve, this, std::move(reply), then);
}

ScriptedPeer::~ScriptedPeer() {
    request();
}

const std::string& ScriptedPeer::request() {
    if (thread_.joinable()) {
        // An empty call releases a peer that is still waiting for its client.
        const SOCKET caller = open_socket();
        WSAConnect(caller, reinterpret_cast<sockaddr*>(&address_), sizeof(address_), nullptr,
                   nullptr, nullptr, nullptr);
        closesocket(caller);
        thread_.join();
    }
    return request_;
}

void ScriptedPeer::serve(const std::string& reply, Then then) {
    const SOCKET connection = WSAAccept(socket_, nullptr, nullptr, nullptr, 0);
    // Closing with bytes unread is what resets a connection on every system.
    if (then == Then::Reset) {
        receive_more(connection, request_, MSG_PEEK);
    }
    while (then != Then::Reset && !is_whole(request_) && receive_more(connection, request_)) {
    }
    WSABUF buffer{static_cast<ULONG>(reply.size()), const_cast<char*>(reply.data())};
    DWORD sent = 0;
    WSASend(connection, &buffer, 1, &sent, 0, nullptr, nullptr);

    while (then == Then::Wait && receive_more(connection, request_)) {
    }
    closesocket(connection);
}

}  // namespace test
