#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>
#include <thread>

namespace test {

// A port of the loopback interface that refuses connections until someone listens on it. Like the
// peer below it uses Winsock's WSA functions, so that doubles of the plain ones meet only the
// client.
class LoopbackPort {
public:
    LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;
    ~LoopbackPort();

    [[nodiscard]] uint16_t port() const { return ntohs(address_.sin_port); }

protected:
    SOCKET socket_;
    sockaddr_in address_{.sin_family = AF_INET};
};

// Takes one connection, reads one HTTP request and sends the given bytes.
class ScriptedPeer : public LoopbackPort {
public:
    enum class Then { Wait, Close, Reset };

    explicit ScriptedPeer(std::string reply, Then then = Then::Wait);
    ~ScriptedPeer();

    // Ends the peer. Empty when no client came.
    const std::string& request();

private:
    void serve(const std::string& reply, Then then);

    std::string request_;
    std::thread thread_;
};

}  // namespace test
