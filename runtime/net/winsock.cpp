#include "runtime/net/winsock.h"

#include "runtime/system_library.h"
#include "runtime/unique_handle.h"

bool kvl_net_loaded = false;
bool kvl_net_ipv6 = false;

namespace kvl {

constinit WinsockApi winsock;

bool require_winsock() {
    if (!kvl_net_loaded) {
        SetLastError(WSANOTINITIALISED);
    }
    return kvl_net_loaded;
}

}  // namespace kvl

namespace {

constexpr WORD kWinsockVersion = MAKEWORD(2, 0);

// Not a kvl::Module: its destructor would free the library under the loader lock.
HMODULE winsock_module = nullptr;

bool bind_required(HMODULE module, kvl::WinsockApi& api) {
    return kvl::bind_all(module, api.WSAStartup, api.WSACleanup, api.socket, api.sendto, api.select,
                         api.recvfrom, api.send, api.recv, api.bind, api.getsockname, api.shutdown,
                         api.closesocket, api.setsockopt, api.getsockopt, api.ioctlsocket,
                         api.WSAGetLastError, api.WSASetLastError, api.connect, api.accept,
                         api.listen, api.getpeername, api.getprotobyname, api.gethostname,
                         api.gethostbyname, api.gethostbyaddr, api.getservbyname, api.inet_addr,
                         api.inet_ntoa, api.htonl, api.htons, api.ntohl, api.ntohs,
                         api.__WSAFDIsSet, api.WSAStringToAddressA, api.WSAAddressToStringA);
}

}  // namespace

int kvl_net_init(uint32_t flags) {
    if (kvl_net_load(flags) != 0) {
        return -1;
    }
    WSADATA data;
    return kvl::winsock.WSAStartup(kWinsockVersion, &data) == 0 ? 0 : -1;
}

int kvl_net_load(uint32_t flags) {
    // The new reference comes first, so that a library in use is not unmapped in between.
    kvl::Module module(kvl_load_system_library("WS2_32.DLL"));
    kvl_net_unload();

    kvl::WinsockApi api;
    if (!bind_required(module.get(), api)) {
        return -1;
    }
    kvl_net_ipv6 = (flags & kvl::kNetAllowIpv6) != 0 &&
                   kvl::bind_all(module.get(), api.getaddrinfo, api.freeaddrinfo);
    kvl::winsock = api;
    winsock_module = module.release();
    kvl_net_loaded = true;
    return 0;
}

void kvl_net_cleanup() {
    if (kvl::winsock.WSACleanup) {
        kvl::winsock.WSACleanup();
    }
    kvl_net_unload();
}

void kvl_net_unload() {
    const kvl::Module module(std::exchange(winsock_module, nullptr));
    kvl::winsock = {};
    kvl_net_loaded = false;
    kvl_net_ipv6 = false;
}
