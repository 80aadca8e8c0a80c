#include <gmock/gmock.h>

#include "cvwcommon/config_file.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/text.h"
#include "tests/support/files.h"

namespace quords {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

kvl::Stream lines_of(const std::string& text) {
    test::write_file("C:\\lines.txt", text);
    return kvl::Stream(std::fopen("C:\\lines.txt", "rt"));
}

TEST(ConfigLines, EachColumnReachesItsFieldAndMissingOnesAreEmpty) {
    const kvl::Stream lines = lines_of(
        "16368, 288x,member,target,first,second,6,id,service,other,text,3,Tcpip;x,ignored\r\n"
        "-2147483648,0,,,,,14,,,quorlms\n"
        "\n"
        "640,path,66,id,service,2\n");
    InstallLine line;
    ASSERT_EQ(qzks_ReadConfigLine(lines.get(), line), Error::None);
    EXPECT_THAT(line,
                FieldsAre(OsClass::NtFamily, 288, " 288x", "member", "target", "first", "second",
                          InstallAction{6}, "id", "service", "other", "text", 3, "Tcpip;x"));
    ASSERT_EQ(qzks_ReadConfigLine(lines.get(), line), Error::None);
    EXPECT_THAT(line, FieldsAre(OsClass::X64, 0, "0", "", "", "", "", InstallAction{14}, "", "",
                                "quorlms", "", 0, ""));
    ASSERT_EQ(qzks_ReadConfigLine(lines.get(), line), Error::None);
    EXPECT_FALSE(qzks_MatchOsMask(line.os_mask));

    UninstallLine removal;
    ASSERT_EQ(qzks_ReadConfigLine(lines.get(), removal), Error::None);
    EXPECT_THAT(removal, FieldsAre(OsClass{640}, "path", 66, "id", "service"));
    EXPECT_EQ(qzks_ReadConfigLine(lines.get(), removal), Error{10});
    EXPECT_THAT(last_error(), FieldsAre(Error{10}, SourceGroup::CvwCommon, testing::_, testing::_,
                                        testing::_, testing::_));
}

TEST(ConfigLines, ALineThatIsNotWholeIsAnErrorAndNotTheEnd) {
    const std::pair<std::string, Error> cases[] = {
        {std::string(510, '1') + "\r\n", Error::None},
        {std::string(511, '1') + "\n", Error{11}},
        {"16368,no line feed", Error{11}},
        {std::string("\0,a\n", 4), Error{11}},
        {"", Error{10}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        qzks_ClearLastError();
        InstallLine line;
        EXPECT_EQ(qzks_ReadConfigLine(lines_of(text).get(), line), expected);
        EXPECT_EQ(last_error().code, expected);
    }

    const kvl::Stream unreadable(std::fopen("C:\\lines.txt", "w"));
    InstallLine line;
    EXPECT_EQ(qzks_ReadConfigLine(unreadable.get(), line), Error::BadConfiguration);
}

TEST(TextHelpers, NumbersListsAndBoundedTextsKeepToTheirEdges) {
    for (const char* text : {"", "x1", " \t+12x", "-7", "- 7", "1 2", "2147483647"}) {
        EXPECT_EQ(leading_number(text), static_cast<std::uint32_t>(std::atoi(text))) << text;
    }
    EXPECT_EQ(leading_number("2147500016"), 0x80003FF0);

    EXPECT_THAT(split(",a,,b,", ','), ElementsAre("", "a", "", "b", ""));
    EXPECT_THAT(split_multi_string({"a\0bc\0\0d\0", 8}), ElementsAre("a", "bc"));
    EXPECT_THAT(split_multi_string({"a\0unended", 9}), ElementsAre("a", "unended"));
    EXPECT_EQ(to_lower("@AZ[\xC4") + to_upper("`az{\xE4"), "@az[\xC4`AZ{\xE4");

    std::array<char, 6> text{};
    qzks_AppendSlash(text);
    EXPECT_STREQ(text.data(), "");
    qzks_StrCopyBounded(text, "abcdefg");
    qzks_AppendSlash(text);
    EXPECT_STREQ(text.data(), "abcde");
    qzks_StrCopyBounded(text, "a\\");
    qzks_AppendSlash(text);
    qzks_AppendSlash(text);
    qzks_StrAppendBounded(text, "xyz");
    EXPECT_STREQ(text.data(), "a\\/xy");
}

}  // namespace
}  // namespace quords
