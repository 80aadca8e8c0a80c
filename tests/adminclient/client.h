#pragma once

// What the admin client's tests share.

#include <gmock/gmock.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "adminclient/requests.h"
#include "tests/support/heap_watch.h"
#include "tests/support/replace.h"
#include "tests/support/virtual_clock.h"

namespace test {

struct Answer {
    uint32_t status;
    std::optional<std::string> reply;

    bool operator==(const Answer&) const = default;

    friend void PrintTo(const Answer& answer, std::ostream* out) {
        *out << answer.status << ", " << answer.reply.value_or("no reply").substr(0, 500);
    }
};

// Frees the reply.
inline Answer answer_of(mrdv_admin_status status, char* reply) {
    Answer answer{status};
    if (reply != nullptr) {
        answer.reply = reply;
    }
    mrdv_admin_free(reply);
    return answer;
}

inline Answer get(const adminclient::Context& context, const std::string& request,
                  const char* scope = nullptr) {
    char* reply = nullptr;
    const mrdv_admin_status status = mrdv_admin_get(context.get(), scope, request.c_str(), &reply);
    return answer_of(status, reply);
}

inline Answer set(const adminclient::Context& context, const std::string& request) {
    char* reply = nullptr;
    const mrdv_admin_status status = mrdv_admin_set(context.get(), request.c_str(), &reply);
    return answer_of(status, reply);
}

inline adminclient::Context create(const char* host, uint16_t port,
                                   const char* password = nullptr) {
    mrdv_admin_context* context = nullptr;
    EXPECT_EQ(mrdv_admin_context_create(&context, host, port, password), MRDV_ADMIN_STATUS_OK);
    return adminclient::Context(context);
}

inline mrdv_admin_status from_scope(const std::string& scope, adminclient::Context& context) {
    mrdv_admin_context* created = nullptr;
    const mrdv_admin_status status = mrdv_admin_context_from_scope(&created, scope.c_str());
    context.reset(created);
    EXPECT_EQ(created != nullptr, status == MRDV_ADMIN_STATUS_OK);
    return status;
}

// A reply of a current licence manager, with and without its length.
inline std::string open_ended_reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nServer: Manager/12.60\r\n\r\n" + body;
}
inline std::string http_reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nServer: Manager/12.60\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The same in chunks of `size` bytes, with an extension and a trailer that must not show.
inline std::string chunked_reply(const std::string& body, size_t size) {
    std::ostringstream reply;
    reply << "HTTP/1.1 200 OK\r\nServer: Manager/12.60\r\nTransfer-Encoding: chunked\r\n\r\n"
          << std::hex;
    for (size_t at = 0; at < body.size(); at += size) {
        const std::string chunk = body.substr(at, size);
        reply << chunk.size() << ";part\r\n" << chunk << "\r\n";
    }
    reply << "0\r\nTrailer: none\r\n\r\n";
    return reply.str();
}

// A double of recv.
inline int receive_one_byte(SOCKET socket, char* buffer, int /*length*/, int flags) {
    return recv(socket, buffer, 1, flags);
}

// Fails a test that leaves a heap block or a socket of the client behind. The time of day moves
// only by sleeps and advances, so that a busy machine cannot use up the client's deadlines.
class ClientTest : public testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(heap.live_blocks(), 0U);
        EXPECT_THAT(sockets_, testing::IsEmpty());
    }

    HeapWatch heap;
    VirtualClock clock;

private:
    REPLACED(GetSystemTime) stepped_{[this](SYSTEMTIME* time) {
        const DWORD seconds = clock.skipped() / 1000;
        *time = {.wYear = 2020,
                 .wMonth = 1,
                 .wDay = 1,
                 .wMinute = static_cast<WORD>(seconds / 60),
                 .wSecond = static_cast<WORD>(seconds % 60)};
    }};
    const DWORD thread_ = GetCurrentThreadId();
    std::set<SOCKET> sockets_;
    REPLACED(socket) open_{[this](int family, int type, int protocol) {
        return *sockets_.insert(socket(family, type, protocol)).first;
    }};
    REPLACED(closesocket) close_{[this](SOCKET socket) {
        if (GetCurrentThreadId() == thread_) {
            sockets_.erase(socket);
        }
        return closesocket(socket);
    }};
};

}  // namespace test
