#include "adminclient/exchange.h"

#include "adminclient/sockets.h"
#include "runtime/hash.h"
#include "runtime/text/base64.h"
#include "tests/adminclient/client.h"
#include "tests/adminclient/scripted_peer.h"

namespace {

using adminclient::Context;
using test::Answer;
using test::chunked_reply;
using test::http_reply;
using test::open_ended_reply;
using test::ScriptedPeer;
using Then = ScriptedPeer::Then;
using AdminExchange = test::ClientTest;

Answer ask(const test::LoopbackPort& peer, uint32_t limit = 0) {
    const Context context = test::create("127.0.0.1", peer.port());
    context->max_http_content_size = limit;
    const Answer answer = test::get(context, "<q/>");
    EXPECT_EQ(context->socket, kvl::kNoSocket);
    return answer;
}

TEST_F(AdminExchange, PostsScopeAndBodyAndKeepsWhatTheHeaderSaid) {
    ScriptedPeer peer(http_reply("hello") + "and more");
    const Context context = test::create("127.0.0.1", peer.port());
    ASSERT_EQ(mrdv_admin_net_ready(), 0U);
    // Sockets may take less than they are offered.
    REPLACED(send) partial{[](SOCKET socket, const char* bytes, int length, int flags) {
        return send(socket, bytes, std::min(length, 7), flags);
    }};

    char* reply = nullptr;
    uint32_t length = 0;
    const auto status = mrdv_admin_http_post(context.get(), "/p", "<s/>", "<b/>", &reply, &length);
    EXPECT_EQ(test::answer_of(status, reply), (Answer{0, "hello"}));
    EXPECT_EQ(length, 5U);
    EXPECT_EQ(peer.request(),
              "POST /p HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: MardovenVQD/13.00\r\n"
              "Accept: */*\r\nContent-Length: 8\r\nConnection: Keep-Alive\r\n\r\n<s/><b/>");
    EXPECT_THAT(std::tuple(context->http_status, context->lm_major, context->lm_minor),
                testing::FieldsAre(200, 12, 60));
    EXPECT_STREQ(context->server, "Manager/12.60");

    ScriptedPeer strict("HTTP/1.1 401 Unauthorized\r\n");
    context->port = strict.port();
    EXPECT_EQ(test::get(context, "<q/>"), Answer{6008});
    EXPECT_THAT(std::tuple(context->http_status, context->lm_major, context->server[0]),
                testing::FieldsAre(401, 0, 0));

    EXPECT_EQ(mrdv_admin_http_post(context.get(), nullptr, "", "", nullptr, &length), 6004U);
    EXPECT_EQ(mrdv_admin_http_post(context.get(), "/", "", nullptr, nullptr, &length), 6015U);
    EXPECT_EQ(mrdv_admin_http_post(context.get(), "/", "", nullptr, &reply, &length), 6004U);
}

TEST_F(AdminExchange, SendsTheLongestPasswordOnOneLine) {
    REPLACED(GetSystemTime) stopped{[](SYSTEMTIME* time) { *time = {1970, 1, 4, 1, 0, 1, 40, 5}; }};
    const uint32_t time[] = {100, 0, 5000};
    const std::string password(1023, 'p');
    const std::string credentials = std::to_string(kvl_hash_bytes(time, 12, 0)) + ":" + password;
    char encoded[2000];
    uint32_t size = sizeof(encoded);
    kvl_base64_encode(credentials.data(), static_cast<uint32_t>(credentials.size()), encoded,
                      &size);
    std::string line = encoded;
    std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });

    ScriptedPeer peer(http_reply(""));
    EXPECT_EQ(test::get(test::create("127.0.0.1", peer.port(), password.c_str()), "<q/>"),
              Answer{0});
    EXPECT_THAT(peer.request(),
                testing::EndsWith("Keep-Alive\r\nAuthorization: Basic " + line + "\r\n\r\n<q/>"));
}

TEST_F(AdminExchange, ReadsWholeRepliesWithinTheLimit) {
    const std::string large(100'000, 'x');
    const struct {
        const char* what;
        std::string reply;
        Then then;
        uint32_t limit;
        Answer expected;
    } cases[] = {
        {"larger than the buffer", http_reply(large), Then::Wait, 100'000, {0, large}},
        {"announced above the limit", http_reply(large).substr(0, 80), Then::Wait, 99'999, {6017}},
        {"a tiny limit is none", http_reply(large), Then::Wait, 1000, {0, large}},
        {"no length", open_ended_reply(large), Then::Close, 100'000, {0, large}},
        {"no length, above the limit", open_ended_reply(large), Then::Wait, 99'999, {6017}},
        {"no length, no body", open_ended_reply(""), Then::Close, 0, {0}},
        {"closed early", http_reply(large).substr(0, 500), Then::Close, 0, {6002}},
        {"closed in the header", "HTTP/1.1 200 OK\r\n", Then::Close, 0, {6002}},
        {"reset", "", Then::Reset, 0, {6002}},
        {"endless header", "HTTP/1.1 200 OK\r\n" + large + "\r\n\r\n", Then::Wait, 0, {6002}},
        // The last chunk ends the body at once, though the peer keeps the connection.
        {"chunks", chunked_reply(large, 7000), Then::Wait, 100'000, {0, large}},
        {"chunks, closed", chunked_reply(large, 7000), Then::Close, 100'000, {0, large}},
        {"no chunks", chunked_reply("", 1), Then::Wait, 0, {0}},
        {"chunks above the limit", chunked_reply(large, 7000), Then::Wait, 99'999, {6017}},
        {"chunks closed early",
         chunked_reply(large, 7000).substr(0, 50'000),
         Then::Close,
         0,
         {6002}},
        {"chunks without their end",
         chunked_reply("hello", 5).substr(0, 80),
         Then::Close,
         0,
         {6002}},
        {"an unknown coding",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n" + large,
         Then::Wait,
         0,
         {6002}},
        {"lengths that wrap in 32 bits",
         "HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\nx",
         Then::Close,
         UINT32_MAX,
         {6002}},
    };
    // No test needs to take 4 GiB from the machine.
    REPLACED(HeapReAlloc) bounded{[](HANDLE from, DWORD flags, void* block, SIZE_T size) {
        return size < INT_MAX ? HeapReAlloc(from, flags, block, size) : nullptr;
    }};
    for (const auto& [what, reply, then, limit, expected] : cases) {
        EXPECT_EQ(ask(ScriptedPeer(reply, then), limit), expected) << what;
    }

    // Wine can report a reset that follows data as an orderly close.
    REPLACED(recv) reset{[](SOCKET socket, char* buffer, int length, int flags) {
        const int count = recv(socket, buffer, length, flags);
        SetLastError(WSAECONNRESET);
        return count > 0 ? count : SOCKET_ERROR;
    }};
    EXPECT_EQ(ask(ScriptedPeer(open_ended_reply("half"), Then::Close)), Answer{6002});
}

TEST_F(AdminExchange, TakesAReplyOneByteAtATime) {
    REPLACED(recv) trickle{test::receive_one_byte};
    const std::string body = "Server: Old/1.0\r\n\r\n0\r\n\r\n";
    EXPECT_EQ(ask(ScriptedPeer(http_reply(body))), (Answer{0, body}));
    EXPECT_EQ(ask(ScriptedPeer(chunked_reply(body, 4))), (Answer{0, body}));
}

TEST_F(AdminExchange, GivesASilentOrSlowPeerFifteenSecondsInAll) {
    std::vector<long> waits;
    bool silent = true;
    REPLACED(select) slow{[&](int, fd_set* read, fd_set* write, fd_set* except, timeval* limit) {
        if (read == nullptr) {
            return select(0, read, write, except, limit);
        }
        waits.push_back(limit->tv_sec);
        clock.advance(4000);
        return silent ? 0 : select(0, read, write, except, limit);
    }};
    REPLACED(recv) trickle{test::receive_one_byte};

    EXPECT_EQ(ask(ScriptedPeer("")), Answer{6002});
    silent = false;
    EXPECT_EQ(ask(ScriptedPeer(http_reply("too slow"))), Answer{6002});
    EXPECT_THAT(waits, testing::ElementsAre(15, 15, 11, 7, 3));
}

TEST_F(AdminExchange, RetriesARefusedConnectionForFourSeconds) {
    const test::LoopbackPort closed;
    EXPECT_EQ(ask(closed), Answer{6002});
    EXPECT_EQ(clock.sleeps, std::vector<DWORD>(60, 67));

    int attempts = 0;
    REPLACED(SystemTimeToFileTime) no_clock{test::returning(FALSE)};
    REPLACED(getaddrinfo) counted{[&](auto...) { return ++attempts, WSAHOST_NOT_FOUND; }};
    EXPECT_EQ(ask(closed), Answer{6002});
    EXPECT_EQ(attempts, 100);
}

TEST_F(AdminExchange, FailsWithoutWinsock) {
    const test::Missing missing("WS2_32.DLL");
    EXPECT_EQ(mrdv_admin_net_ready(), 6005U);
    EXPECT_EQ(ask(test::LoopbackPort()), Answer{6002});
}

}  // namespace
