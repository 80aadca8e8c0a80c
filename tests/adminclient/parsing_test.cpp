#include <gmock/gmock.h>

#include <string>

#include "adminclient/reply_header.h"
#include "adminclient/text.h"
#include "adminclient/xml.h"
#include "tests/adminclient/chunked_pieces.h"

namespace {

using adminclient::read_reply_header;
using adminclient::ReplyHeader;
using test::decode_in_pieces;
using test::Decoding;

constexpr uint32_t kLimit = 20000;

TEST(AdminText, IsTrimmedAndCutToFit) {
    char text[] = " \t\x01 a b\xC3\xA4\r\n";
    mrdv_admin_trim(text);
    EXPECT_STREQ(text, "a b\xC3\xA4");

    char buffer[] = "......!";
    mrdv_admin_copy(buffer, 6, "abc");
    mrdv_admin_append(buffer, 6, "defgh");
    mrdv_admin_append(buffer, 6, "i");
    EXPECT_EQ(std::string(buffer, 7), std::string("abcde\0!", 7));
}

TEST(AdminXml, FindsElementsTagsAndCodes) {
    const std::pair<const char*, std::string> elements[] = {
        {"<b>1</b><a> x </a><a>y</a>", " x "},
        {"<a>0123456789</a>", "0123456"},
        {"</a><a>x</a>", ""},
        {"<a>x", ""},
        {"<A>x</A>", ""},
        {nullptr, ""},
    };
    for (const auto& [xml, expected] : elements) {
        char out[8] = "old";
        EXPECT_EQ(mrdv_admin_xml_element_text(xml, "a", out, sizeof(out)), expected.size());
        EXPECT_EQ(out, expected);
    }

    const std::pair<const char*, std::string> tags[] = {
        {"<?xml version=\"1.0\"?>\n<first><second>", "first"},
        {"text <> <a b=1>", "a b=1"},
        {"<0123456789>", "0123456"},
        {"no tag", ""},
        {nullptr, ""},
    };
    for (const auto& [xml, expected] : tags) {
        char out[8] = "old";
        EXPECT_EQ(mrdv_admin_xml_first_tag(xml, out, sizeof(out)), expected.size());
        EXPECT_EQ(out, expected);
    }

    const std::pair<const char*, uint32_t> codes[] = {
        {"<admin_status><code>\n 7 </code></admin_status>", 7},
        {"<code>5</code><admin_status><code>7</code></admin_status>", 5},
        {"<admin_status></admin_status><code>7</code>", 0},
        {"<admin_status> </admin_status>", 0},
        {"<code>7</code>", 0},
    };
    for (const auto& [reply, code] : codes) {
        EXPECT_EQ(mrdv_admin_reply_code(reply), code) << reply;
    }
}

TEST(AdminReplyHeader, IsJudgedByStatusThenLengthThenVersion) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::pair<std::string, uint32_t> cases[] = {
        {ok + "\r\n", 0},
        {ok + "SERVER: LM / 13.0\r\ncontent-length:20000\r\n\r\n", 0},
        {ok + "X-Proxy-Server: none\r\nX-Content-Length: 99999\r\n\r\n", 0},
        {ok + "Server: LM/12.6\r\n", 6003},
        {ok + "Server: LM/12.59\r\n", 6003},
        {ok + "Server: LM 13.00\r\n", 6003},
        {ok + "Server: LM/1.0\r\nContent-Length: 20001\r\n", 6017},
        {ok + "Content-Length: 4294967297\r\n", 6017},
        {ok + "Content-Length: 1" + std::string(20, '0') + "\r\n", 6017},
        {ok + "Content-Length: 18446744073709551621\r\n", 6017},
        {ok + "Content-Length: 0" + std::string(20, '0') + " 5 \r\n", 0},
        {ok + "Transfer-Encoding: Chunked \r\n\r\n", 0},
        {ok + "Content-Length: 5\r\ncontent-length: 5\r\n", 0},
        // Whatever leaves the end of the body in doubt.
        {ok + "Content-Length: -1\r\n", 6002},
        {ok + "Content-Length: 5x\r\n", 6002},
        {ok + "Content-Length:\r\n", 6002},
        {ok + "Content-Length: 5\r\nContent-Length: 50\r\n", 6002},
        {ok + "Transfer-Encoding: gzip\r\n", 6002},
        {ok + "Transfer-Encoding: gzip, chunked\r\n", 6002},
        {ok + "Transfer-Encoding: chunked, gzip\r\n", 6002},
        {ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 6002},
        {ok + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 6002},
        {"HTTP/1.1\t200 OK\r\n\r\n", 0},
        {"HTTP/1.1\n200 OK\n\n", 6003},
        {"HTTP/1.1 401 Who\r\nContent-Length: 20001\r\n", 6008},
        {"HTTP/1.0 403\n", 6011},
        {"HTTP/1.1 404 Not Found\r", 6003},
        {"HTTP/1.1 65736 Wraps to 200\r\n", 6003},
        {"Welcome to some other service\r\n\r\nHTTP/1.1 200 OK\r\n", 6003},
    };
    for (const auto& [text, verdict] : cases) {
        EXPECT_EQ(read_reply_header(text, kLimit).verdict, verdict) << text;
    }

    const std::string padded = ok + "Content-Length: 0" + std::string(20, '0') + " 5 \r\n";
    EXPECT_EQ(read_reply_header(padded, kLimit).content_length, 5U);

    const std::string noisy = ok + "Server: L\xE4 M/12.60" + std::string(200, 'x') + "\r\n";
    EXPECT_EQ(read_reply_header(noisy, kLimit).server, "LM/12.60" + std::string(112, 'x'));
}

TEST(AdminReplyHeader, MaySplitAnywhereAndIgnoresTheBody) {
    const std::string body = "\nServer: Old/1.0\r\nContent-Length: 99999\r\n\r\n";
    const std::string headers[] = {
        "HTTP/1.1 200 OK\r\nServer: LM/12.60\r\nContent-Length: 45\r\n\r\n",
        "HTTP/1.1 200 OK\n\n",
        "HTTP/1.1 200 OK\r\r",
    };
    for (const std::string& header : headers) {
        const std::string reply = header + body;
        for (size_t size = 0; size <= reply.size(); ++size) {
            const ReplyHeader read = read_reply_header(reply.substr(0, size), kLimit);
            ASSERT_EQ(read.verdict, MRDV_ADMIN_STATUS_OK) << reply.substr(0, size);
            ASSERT_EQ(read.length, size < header.size() ? 0 : header.size());
        }
    }
}

TEST(AdminChunkedBody, IsDecodedInPlaceHoweverItIsSplit) {
    // A size line of the longest length, and one byte more.
    const std::string longest(adminclient::ChunkedBody::kLongestLine - 2, '0');
    const std::string too_long = longest + "00";
    const struct {
        std::string coded;
        Decoding expected;
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\nnext reply", {0, true, "hello"}},
        {"3;name=\"a;b\"\r\nabc\r\n00A \t\r\n0123456789\r\n0\r\nX: 1\r\nY: 2\r\n\r\n",
         {0, true, "abc0123456789"}},
        {"5\nhe\r\nl\n0\n\n", {0, true, "he\r\nl"}},
        {"4E20\r\n" + std::string(20000, 'x') + "\r\n0\r\n\r\n",
         {0, true, std::string(20000, 'x')}},
        {longest + "5\r\nhello\r\n", {0, false, "hello"}},
        {longest + "5\nhello\n", {0, false, "hello"}},
        // Cut short: nothing is whole before the empty line that ends the trailer.
        {"5\r\nhel", {0, false, "hel"}},
        {"5\r\nhello\r\n0\r\nX: 1\r\n", {0, false, "hello"}},
        {too_long, {0, false, ""}},
        {"5\r\nhelloX\r\n", {6002, false, "hello"}},
        {"\r\n", {6002, false, ""}},
        {"-5\r\n", {6002, false, ""}},
        {"0x5\r\n", {6002, false, ""}},
        {"5 6\r\n", {6002, false, ""}},
        {too_long + "0", {6002, false, ""}},
        {too_long + "5\r\n", {6002, false, ""}},
        {"4E21\r\n", {6017, false, ""}},
        {"4E1F\r\n" + std::string(19999, 'x') + "\r\n2\r\n",
         {6017, false, std::string(19999, 'x')}},
        {"1" + std::string(16, '0') + "\r\n", {6017, false, ""}},
    };
    // Pieces that end inside a line and inside the data, as well as one byte and all at once.
    for (const auto& [coded, expected] : cases) {
        for (const size_t piece :
             {coded.size(), size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{12}}) {
            EXPECT_EQ(decode_in_pieces(coded, piece, kLimit), expected)
                << piece << " at a time: " << coded.substr(0, 80);
        }
    }
}

}  // namespace
