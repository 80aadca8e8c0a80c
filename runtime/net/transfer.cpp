#include "runtime/net/transfer.h"

#include "runtime/net/select.h"

using kvl::kNoSocket;
using kvl::winsock;

int kvl_net_send(kvl_socket_t socket, const void* buffer, int length) {
    return winsock.send(socket, static_cast<const char*>(buffer), length, 0);
}

int kvl_net_sendto(kvl_socket_t socket, const void* buffer, int length,
                   const kvl_sockaddr* address) {
    if (length == 0) {
        return 0;
    }
    if (buffer == nullptr) {
        return -1;
    }
    if (address == nullptr) {
        return kvl_net_send(socket, buffer, length);
    }
    return winsock.sendto(socket, static_cast<const char*>(buffer), length, 0, &address->any,
                          kvl::target_length(*address));
}

int kvl_net_recv_timeout(kvl_socket_t socket, void* buffer, int length, uint32_t ms) {
    if (socket == kNoSocket) {
        return -1;
    }
    if (buffer == nullptr || length == 0) {
        return kvl::kRecvNoBuffer;
    }
    if (kvl_net_wait_readable(socket, ms) == 0) {
        return kvl::kRecvTimedOut;
    }
    return winsock.recv(socket, static_cast<char*>(buffer), length, 0);
}

int kvl_net_peek_timeout(kvl_socket_t socket, void* buffer, int length, uint32_t ms) {
    if (socket == kNoSocket) {
        return -1;
    }
    if (buffer == nullptr || length == 0 || kvl_net_wait_readable(socket, ms) == 0) {
        return 0;
    }
    return winsock.recv(socket, static_cast<char*>(buffer), length, MSG_PEEK);
}

int kvl_net_recvfrom_timeout(kvl_socket_t socket, void* buffer, int length, kvl_sockaddr* sender,
                             uint32_t ms) {
    if (socket == kNoSocket) {
        return -1;
    }
    if (kvl_net_wait_readable(socket, ms) == 0) {
        return 0;
    }
    if (sender == nullptr) {
        return winsock.recv(socket, static_cast<char*>(buffer), length, 0);
    }
    int sender_length = sizeof(*sender);
    return winsock.recvfrom(socket, static_cast<char*>(buffer), length, 0, &sender->any,
                            &sender_length);
}
