// These tests run under with-tls-peers, which starts the OpenSSL servers.

#include "adminclient/tls.h"

#include <wincrypt.h>

#include <cstdlib>

#include "adminclient/channel.h"
#include "adminclient/sockets.h"
#include "adminclient/tls_hooks.h"
#include "tests/adminclient/client.h"
#include "tests/support/files.h"

namespace {

using adminclient::Context;
using test::Answer;

constexpr int kRecordHeaderSize = 5;
constexpr char kAlertRecord = 21;

// The hooks stay for the life of the process, so they come before the watch for leaks.
const bool hooks_installed = adminclient::install_tls_hooks();

std::string peer_file(const std::string& name) {
    // The narrow environment is in the ANSI code page, which may lack characters of the path.
    return test::windows_path(test::utf8(_wgetenv(L"TLS_PEERS"))) + "\\" + name;
}

std::string scope(const std::string& peer, const std::string& pem) {
    return "<host>127.0.0.1</host><port>" + test::read_file(peer_file(peer + ".port")) +
           "</port><certificate>" + pem + "</certificate>";
}

Context pin(const std::string& peer, const std::string& certificate) {
    Context context;
    EXPECT_EQ(
        test::from_scope(scope(peer, test::read_file(peer_file(certificate + ".pem"))), context),
        0U);
    return context;
}

// The request's last line tells the server which reply to give, so a reply proves that all of the
// request has arrived.
Answer ask(const Context& context, const std::string& reply, const std::string& padding = "") {
    test::write_file(peer_file("reply"), reply);
    return test::get(context, padding + "\nGET /reply HTTP/1.0\r\n");
}

using AdminTls = test::ClientTest;

TEST_F(AdminTls, TrustsOnlyThePinnedCertificateAndOnlyOverTls12) {
    const struct {
        const char* peer;
        const char* pinned;
        Answer expected;
    } cases[] = {
        {"own", "own", {0, "hello"}},
        {"issued", "issued", {0, "hello"}},
        {"issued", "authority", {0, "hello"}},
        {"own", "outdated", {6037}},
        {"issued", "own", {6037}},
        {"expired", "expired", {6037}},
        {"outdated", "outdated", {6002}},
    };
    for (const auto& [peer, pinned, expected] : cases) {
        EXPECT_EQ(ask(pin(peer, pinned), test::http_reply("hello")), expected)
            << peer << " with " << pinned << " pinned";
    }

    Context context;
    EXPECT_EQ(test::from_scope(scope("own", "no certificate"), context), 6036U);
}

TEST_F(AdminTls, CarriesLargeTextsHoweverTheyEnd) {
    const Context context = pin("own", "own");
    const std::string large(100'000, 'x');
    EXPECT_EQ(ask(context, test::http_reply(large), large), (Answer{0, large}));
    EXPECT_EQ(ask(context, test::open_ended_reply(large)), (Answer{0, large}));
    EXPECT_EQ(ask(context, test::http_reply(large).substr(0, 500)), Answer{6002});

    // The same peer, if it hung up, or reset the connection, in place of its closing alert: only
    // the alert shows that nothing was cut off.
    for (const bool resets : {false, true}) {
        REPLACED(recv) abrupt{[&](SOCKET socket, char* buffer, int length, int flags) {
            const int count = recv(socket, buffer, length, flags);
            if (count != kRecordHeaderSize || buffer[0] != kAlertRecord) {
                return count;
            }
            SetLastError(resets ? WSAECONNRESET : 0);
            return resets ? SOCKET_ERROR : 0;
        }};
        EXPECT_EQ(ask(context, test::open_ended_reply("hello")), Answer{6002}) << resets;
        EXPECT_EQ(ask(context, test::http_reply("hello")), (Answer{0, "hello"})) << resets;
    }
}

TEST_F(AdminTls, DoesNotWaitForBytesThatTheLibraryHoldsAlready) {
    test::write_file(peer_file("reply"), "ab");
    const Context context = pin("own", "own");
    ASSERT_EQ(mrdv_admin_net_ready(), 0U);
    adminclient::Channel channel(*context);
    ASSERT_EQ(channel.open(), 0U);
    ASSERT_EQ(channel.send("GET /reply HTTP/1.0\r\n"), 0U);

    char byte[1] = {};
    EXPECT_EQ(channel.receive(byte), 1U);
    REPLACED(select) quiet{test::returning(0)};
    EXPECT_EQ(channel.receive(byte), 1U);
    EXPECT_EQ(byte[0], 'b');
}

TEST_F(AdminTls, WaitsForABlockedSocketWithinOneDeadline) {
    int calls = 0;
    const auto is_blocked = [&] {
        SetLastError(WSAEWOULDBLOCK);
        return ++calls % 2 != 0;
    };
    REPLACED(send) hesitant{[&](SOCKET socket, const char* bytes, int length, int flags) {
        return is_blocked() ? SOCKET_ERROR : send(socket, bytes, length, flags);
    }};
    REPLACED(recv) trickle{[&](SOCKET socket, char* buffer, int length, int flags) {
        return is_blocked() ? SOCKET_ERROR : test::receive_one_byte(socket, buffer, length, flags);
    }};
    const Context context = pin("own", "own");
    EXPECT_EQ(ask(context, test::http_reply("hello")), (Answer{0, "hello"}));

    REPLACED(select) slow{[&](int, fd_set* read, fd_set* write, fd_set* except, timeval* limit) {
        clock.advance(read != nullptr ? 1000 : 0);
        return select(0, read, write, except, limit);
    }};
    EXPECT_EQ(ask(context, test::http_reply("hello")), Answer{6002});
    EXPECT_EQ(clock.skipped(), 15'000U);
}

TEST_F(AdminTls, SetUpSurvivesALackOfMemoryOrEntropy) {
    ASSERT_TRUE(hooks_installed);
    const std::string text = scope("own", test::read_file(peer_file("own.pem")));
    Context context;
    {
        REPLACED(CryptGenRandom) no_entropy{test::returning(FALSE)};
        EXPECT_EQ(test::from_scope(text, context), 6035U);
    }
    for (int granted = 0; !context; ++granted) {
        heap.fail_after(granted);
        const mrdv_admin_status status = test::from_scope(text, context);
        ASSERT_EQ(status != MRDV_ADMIN_STATUS_OK, heap.has_failed()) << granted;
    }
}

}  // namespace
