#include "runtime/net/select.h"

#include <algorithm>

using kvl::winsock;

kvl_fd_set kvl::set_of(kvl_socket_t socket) {
    kvl_fd_set set{};
    kvl_net_fd_set(socket, &set);
    return set;
}

timeval kvl::timeout_of(uint32_t ms) {
    return {.tv_sec = static_cast<long>(ms / 1000), .tv_usec = static_cast<long>(ms % 1000 * 1000)};
}

void kvl_net_fd_zero(kvl_fd_set* set) {
    set->fd_count = 0;
}

void kvl_net_fd_set(kvl_socket_t socket, kvl_fd_set* set) {
    kvl_socket_t* const end = set->fd_array + set->fd_count;
    if (set->fd_count < FD_SETSIZE && std::find(set->fd_array, end, socket) == end) {
        set->fd_array[set->fd_count++] = socket;
    }
}

void kvl_net_fd_clr(kvl_socket_t socket, kvl_fd_set* set) {
    kvl_socket_t* const end = set->fd_array + set->fd_count;
    kvl_socket_t* const found = std::find(set->fd_array, end, socket);
    if (found != end) {
        std::copy(found + 1, end, found);
        --set->fd_count;
    }
}

int kvl_net_fd_isset(kvl_socket_t socket, kvl_fd_set* set) {
    return winsock.__WSAFDIsSet(socket, set);
}

int kvl_net_select(int /*nfds*/, kvl_fd_set* read, kvl_fd_set* write, kvl_fd_set* except,
                   const timeval* timeout) {
    if (timeout == nullptr) {
        return -1;
    }
    timeval limit = *timeout;
    return winsock.select(0, read, write, except, &limit);
}

int kvl_net_wait_readable(kvl_socket_t socket, uint32_t ms) {
    if (socket == kvl::kNoSocket) {
        return 0;
    }
    if (ms == 0) {
        return 1;
    }
    kvl_fd_set readable = kvl::set_of(socket);
    const timeval timeout = kvl::timeout_of(ms);
    return kvl_net_select(0, &readable, nullptr, nullptr, &timeout) > 0 ? 1 : 0;
}
