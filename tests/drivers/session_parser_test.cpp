#include "drivers/sessions/session_parser.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "drivers/sessions/session_rewrite.h"

namespace quords {
namespace {

// "pid/mch/cli;" for each session, with the padding left out.
std::string describe(const std::string& page) {
    const auto sessions = parse_session_page(page);
    if (!sessions) {
        return "unreadable";
    }
    std::string text;
    for (const quords_session& session : *sessions) {
        text += std::to_string(session.pid) + "/";
        text.append(session.mch, sizeof(session.mch)).append("/");
        text.append(session.cli, sizeof(session.cli)).append(";");
    }
    std::erase(text, '\0');
    return text;
}

TEST(SessionParser, ReadsAllObjectsButTheLastOnBothRoads) {
    const std::pair<std::string, const char*> cases[] = {
        {R"(<p>{"pid":"12","mch":"pc","cli":"ann"}, {"pid":"30"},{"pid":"41"}</p>)",
         "12/pc/ann;30//;"},
        {"<p>{pid:\"12\",\r\nmch:\"pc\",\ncli: \"ann\"}<br>{pid:\"30\"}{pid:\"41\"}</p>",
         "12/pc/ann;30//;"},
        {R"({"mch":"abcdefghijklmnopqrstuvwxy","cli":"0123456789X"},{})",
         "0/abcdefghijklmnopqrst/0123456789;"},
        {R"({"pid":12,"mch":null,"PID":"3","cli ":"x"},{})", "0//;"},
        {R"({"pid":" +17x","cli":"long","cli":"a"},{"pid":"-1"},{})", "17//a;4294967295//;"},
        {R"({"pid":"4294967297"},{"pid":"99999999999x"},{"pid":"-2147483649"},{})",
         "2147483647//;2147483647//;2147483648//;"},
        {R"({"mch":"a}\u0041"},["pid"],5,{})", "0/a}A/;0//;0//;"},
        {R"({mch:"a,b:c"}{}{pid:"9"}{pid:"unfinished")", "0/a,b:c/;0//;"},
        {R"({"pid":"12"})", ""},
        {"only { an opening brace", ""},
        {"", "unreadable"},
        {"no objects }", "unreadable"},
        {R"({"pid":"1"}{"pid":"2"})", "unreadable"},
        {R"({pid:12}{pid:"2"})", "unreadable"},
        {R"({pid}{pid:"2"})", "unreadable"},
        {R"({pid:"1}{pid:"2"})", "unreadable"},
        {R"({pid:"1",}{})", "unreadable"},
        {R"({pid:"1"x}{})", "unreadable"},
        {"{\"a\":" + std::string(100'000, '[') + "}", "unreadable"},
    };
    for (const auto& [page, sessions] : cases) {
        EXPECT_EQ(describe(page), sessions) << page.substr(0, 100);
    }

    EXPECT_EQ(NormalizeSessionList("{a:\"1\",\r\nb: \"2,3\"} x {}"),
              R"([{"a":"1","b": "2,3"},{}])");
    EXPECT_EQ(NormalizeSessionList("none"), "[]");
    std::size_t budget = 0;
    EXPECT_FALSE(ParseSessionObjects("none", budget));
    EXPECT_TRUE(ParseSessionObjects(R"({a:"1"}{})", budget));
    EXPECT_EQ(budget, (5 + 3) + 2 * 3 + 2U);
}

}  // namespace
}  // namespace quords
