#include "package/licence_manager/http.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace stand_in {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLengthHeader = "\r\nContent-Length:";
constexpr std::size_t kMaxRequestSize = std::size_t{1} << 20;

// A silent client must not keep the service from stopping.
constexpr DWORD kClientTimeoutMs = 10'000;

// Nothing while the text is not yet a whole request.
std::optional<HttpRequest> parse_request(const std::string& text) {
    const std::size_t header_end = text.find(kHeaderEnd);
    if (header_end == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t length_at = text.find(kLengthHeader);
    const std::size_t length =
        length_at < header_end ? std::strtoul(&text[length_at + kLengthHeader.size()], nullptr, 10)
                               : 0;
    const std::size_t body_at = header_end + kHeaderEnd.size();
    if (text.size() - body_at < length) {
        return std::nullopt;
    }
    const std::size_t method_end = text.find_first_of(" \r");
    const std::size_t path_end = text.find_first_of(" \r", method_end + 1);
    return HttpRequest{.method = text.substr(0, method_end),
                       .path = text.substr(method_end + 1, path_end - method_end - 1),
                       .body = text.substr(body_at, length)};
}

std::optional<HttpRequest> receive_request(SOCKET client) {
    std::string text;
    std::array<char, 4096> chunk{};
    while (text.size() < kMaxRequestSize) {
        const int received = recv(client, chunk.data(), chunk.size(), 0);
        if (received <= 0) {
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(received));
        if (auto request = parse_request(text)) {
            return request;
        }
    }
    return std::nullopt;
}

void send_reply(SOCKET client, const HttpReply& reply) {
    const std::string version = std::to_string(VERSION_MAJOR) + "." + std::to_string(VERSION_MINOR);
    const std::string text = "HTTP/1.1 " + reply.status + "\r\nServer: QUOR LM/" + version +
                             "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                             "\r\nConnection: close\r\n\r\n" + reply.body;
    send(client, text.data(), static_cast<int>(text.size()), 0);
}

// An accepted socket inherits the listener's event, and with it does not block.
void make_blocking(SOCKET client) {
    u_long non_blocking = 0;
    WSAEventSelect(client, nullptr, 0);
    ioctlsocket(client, static_cast<long>(FIONBIO), &non_blocking);
    for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        setsockopt(client, SOL_SOCKET, option, reinterpret_cast<const char*>(&kClientTimeoutMs),
                   sizeof(kClientTimeoutMs));
    }
}

void serve_client(const Socket& client, HttpHandler handler) {
    make_blocking(client.get());
    if (const auto request = receive_request(client.get())) {
        send_reply(client.get(), handler(*request));
    }
}

}  // namespace

Socket listen_on_loopback(std::uint16_t port) {
    Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener.get(), SOMAXCONN) != 0) {
        return {};
    }
    return listener;
}

std::uint16_t local_port(const Socket& socket) {
    sockaddr_in address{};
    int size = sizeof(address);
    getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

void serve_until(HANDLE stop_event, const Socket& listener, HttpHandler handler) {
    const kvl::Handle client_waits(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    WSAEventSelect(listener.get(), client_waits.get(), FD_ACCEPT);

    const std::array events{stop_event, client_waits.get()};
    while (WaitForMultipleObjects(events.size(), events.data(), FALSE, INFINITE) ==
           WAIT_OBJECT_0 + 1) {
        while (const Socket client{accept(listener.get(), nullptr, nullptr)}) {
            serve_client(client, handler);
        }
    }
}

}  // namespace stand_in
