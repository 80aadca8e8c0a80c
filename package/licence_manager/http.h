#pragma once

// Just enough HTTP for the DLL's two clients: one request for each connection, on loopback.

#include <winsock2.h>

#include <cstdint>
#include <string>

#include "runtime/unique_handle.h"

namespace stand_in {

struct HttpRequest {
    std::string method;
    std::string path;
    std::string body;
};

struct HttpReply {
    std::string status = "200 OK";
    std::string body;
};

using HttpHandler = HttpReply (*)(const HttpRequest& request);

inline void close_socket(SOCKET socket) {
    closesocket(socket);
}
using Socket = kvl::UniqueHandle<SOCKET, close_socket>;

// Empty when the port is taken.
Socket listen_on_loopback(std::uint16_t port);

// 0 for an empty socket.
std::uint16_t local_port(const Socket& socket);

// Answers requests, one after the other, until the event is set.
void serve_until(HANDLE stop_event, const Socket& listener, HttpHandler handler);

}  // namespace stand_in
