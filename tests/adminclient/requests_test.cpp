#include "adminclient/local_replies.h"
#include "tests/adminclient/client.h"
#include "tests/adminclient/scripted_peer.h"
#include "tests/support/files.h"

namespace {

using adminclient::Context;
using test::Answer;
using test::ScriptedPeer;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;
using AdminRequests = test::ClientTest;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string document(const std::string& status, const std::string& before = "") {
    return kDeclaration + "<admin_response>\n" + before + " <admin_status>\n" + status +
           " </admin_status>\n</admin_response>\n";
}

TEST_F(AdminRequests, GoToTheirPathAndGiveTheCodeOfTheReply) {
    const std::string refusal = document("<code>7</code>");
    ScriptedPeer query(test::http_reply(refusal));
    EXPECT_EQ(test::get(test::create("127.0.0.1", query.port()), "<q/>", "<s/>"),
              (Answer{7, refusal}));
    EXPECT_THAT(query.request(), AllOf(StartsWith("POST /adminapi/get "), EndsWith("\n<s/><q/>")));

    ScriptedPeer change(test::http_reply(refusal));
    const std::string not_local = "<context id=\"1\"><port>1</port></context>";
    EXPECT_EQ(test::set(test::create("127.0.0.1", change.port()), not_local), (Answer{7, refusal}));
    EXPECT_THAT(change.request(), AllOf(StartsWith("POST /adminapi/set "), EndsWith(not_local)));

    // Read as a text, this would end before its code.
    const std::string hidden = std::string("<admin_response>\0", 17) + refusal;
    ScriptedPeer faulty(test::http_reply(hidden));
    EXPECT_EQ(test::get(test::create("127.0.0.1", faulty.port()), "<q/>"), Answer{6002});

    ScriptedPeer unused("");
    const Context context = test::create("127.0.0.1", unused.port());
    EXPECT_EQ(mrdv_admin_set(context.get(), "<config/>", nullptr), 6015U);
    EXPECT_EQ(mrdv_admin_get(context.get(), nullptr, "<context></context>", nullptr), 6015U);
    context->magic = 0;
    EXPECT_EQ(test::get(context, "<q/>"), Answer{6001});
    EXPECT_EQ(test::set(nullptr, "<q/>"), Answer{6001});
    EXPECT_EQ(unused.request(), "");
}

TEST_F(AdminRequests, ForTheContextAreAnsweredLocally) {
    const Context context = test::create("a<b>&c", 80, "abc");
    context->lm_major = 12;
    const std::string success = "  <code>0</code>\n";
    EXPECT_EQ(
        test::get(context, "<context></context>"),
        (Answer{0, document(success,
                            " <context>\n  <host>a&lt;b&gt;&amp;c</host>\n  <port>80</port>\n"
                            "  <password_hash>900150983cd24fb0d6963f7d28e17f72</password_hash>\n"
                            " </context>\n")}));
    EXPECT_EQ(context->lm_major, 12) << "an empty element changes nothing";

    for (const std::string host : {"0", " Local ", "LOCALHOST"}) {
        const std::string request = "<context><host>" + host + "</host><port>0</port></context>";
        EXPECT_EQ(test::set(context, kDeclaration + request), (Answer{0, document(success)}));
        EXPECT_STREQ(context->host, "127.0.0.1");
    }
    EXPECT_EQ(context->port, 1947);
    EXPECT_EQ(context->lm_major, 0);

    const std::string limit = "<max_http_content_size>20000</max_http_content_size>";
    const std::string request =
        "<context><host>" + std::string(1000, '&') + "</host>" + limit + "</context>";
    EXPECT_EQ(mrdv_admin_set(context.get(), request.c_str(), nullptr), 0U);
    EXPECT_THAT(test::get(context, "<CONTEXT>").reply.value(),
                AllOf(HasSubstr(limit), EndsWith("</admin_response>\n")));
}

TEST_F(AdminRequests, MayComeFromAFile) {
    const std::string path = test::temp_folder() + "änderung.xml";
    test::write_file(path, "<config>from a file</config>");
    ScriptedPeer peer(test::http_reply("done"));
    const Context context = test::create("127.0.0.1", peer.port());
    EXPECT_EQ(test::set(context, "file:// " + path + "\n"), (Answer{0, "done"}));
    EXPECT_THAT(peer.request(), EndsWith("\r\n\r\n<config>from a file</config>"));

    EXPECT_EQ(test::set(context, "FILE://C:\\R&D\\<none>"),
              (Answer{6006, document("  <code>6006</code>\n"
                                     "  <text>MRDV_ADMIN_CANNOT_READ_FILE</text>\n"
                                     "  <error>C:\\R&amp;D\\&lt;none&gt;</error>\n")}));
    EXPECT_EQ(mrdv_admin_set(context.get(), "file://none", nullptr), 6006U);
    {
        REPLACED(ReadFile) cut_short{[](HANDLE file, void* buffer, DWORD size, DWORD* read, auto) {
            return ReadFile(file, buffer, size - 1, read, nullptr);
        }};
        EXPECT_EQ(test::set(context, "file://" + path).status, 6006U);
    }
    EXPECT_TRUE(test::lock_file(path)) << "the file is closed";

    char* reply = nullptr;
    const auto status = mrdv_admin_status_reply(nullptr, MRDV_ADMIN_BAD_SCOPE, nullptr, &reply);
    EXPECT_EQ(test::answer_of(status, reply),
              (Answer{6007, document("  <code>6007</code>\n  <text>unknown</text>\n")}));
}

TEST_F(AdminRequests, NeverPassALackOfMemoryOffAsSuccess) {
    const std::string path = test::temp_folder() + "request.xml";
    test::write_file(path, std::string(5000, 'q'));
    const std::function<Answer(const Context&)> requests[] = {
        [](const Context& context) { return test::get(context, "<q/>"); },
        [](const Context& context) { return test::get(context, "<context></context>"); },
        [](const Context& context) { return test::set(context, "<context></context>"); },
        [&](const Context& context) { return test::set(context, "file://" + path); },
    };
    for (const auto& request : requests) {
        for (int granted = 0;; ++granted) {
            const ScriptedPeer peer(test::http_reply("done"));
            const Context context = test::create("127.0.0.1", peer.port(), "secret");
            heap.fail_after(granted);
            const Answer answer = request(context);
            if (!heap.has_failed()) {
                EXPECT_TRUE(granted > 0 && answer.status == 0 && answer.reply);
                break;
            }
            EXPECT_EQ(answer.status, 3U) << granted;
        }
        heap.fail_after(INT_MAX);
    }
}

}  // namespace
