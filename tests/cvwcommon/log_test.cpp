#include "cvwcommon/diagnostics/log.h"

#include <gmock/gmock.h>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/process_flags.h"
#include "tests/support/files.h"
#include "tests/support/replace.h"

namespace quords {
namespace {

using testing::ContainsRegex;
using testing::StartsWith;

const std::string kStamp = "[2/3/2021-4:5:6]";
const std::string kInternal =
    "\nThis is an internal error. For assistance, contact your administrator or the software manufacturer.";

// How a line ends that was logged on the given line of this file.
std::string from_line(int line) {
    return " tests/cvwcommon/log_test.cpp," + std::to_string(line) + ",\r\n";
}

class SetupLog : public testing::Test {
protected:
    SetupLog() {
        open_setup_log();
        news();
    }

    // What was added to the log since the last call.
    std::string news() {
        const std::string log = test::setup_log();
        return log.substr(std::exchange(seen_, log.size()));
    }

private:
    std::size_t seen_ = 0;
    REPLACED(GetLocalTime) clock_{[](SYSTEMTIME* time) { *time = {2021, 3, 0, 2, 4, 5, 6}; }};
};

TEST_F(SetupLog, ALineHasItsTimeItsTextAndItsPlace) {
    SetLastError(ERROR_ACCESS_DENIED);
    qzks_Log(Level::Always, "%s %d\n", "one", -1);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(news(), kStamp + "one -1\n" + from_line(__LINE__ - 2));

    qzks_Log(Level::Verbose, "detail");
    EXPECT_EQ(news(), "");
    process_flags.verbose_log = true;
    qzks_Log(Level::Verbose, "detail");
    EXPECT_EQ(news(), kStamp + "detail" + from_line(__LINE__ - 1));

    qzks_Log(Level::Always, "%s", std::string(9000, 'x'));
    EXPECT_EQ(news(), kStamp + std::string(8191 - kStamp.size(), 'x') + from_line(__LINE__ - 1));

    SetLastError(ERROR_ACCESS_DENIED);
    qzks_LogWinError();
    EXPECT_EQ(news(), "Access denied.\r\n" + from_line(__LINE__ - 1));

    close_log();
    qzks_Log(Level::Always, "lost");
    EXPECT_EQ(news(), "");
}

TEST_F(SetupLog, LinesOfAnotherWriterSurviveAndAReplacedLogIsClosed) {
    const char* path = "C:\\windows\\cvwdrvsetup.log";
    {
        const kvl::Handle other(CreateFileA(path, FILE_APPEND_DATA,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(other.get(), "theirs\r\n", 8, &written, nullptr));
    }
    qzks_Log(Level::Always, "ours");
    EXPECT_THAT(news(), StartsWith("theirs\r\n" + kStamp + "ours"));

    open_setup_log();
    EXPECT_THAT(news(), StartsWith(kStamp + "Running on"));

    EXPECT_FALSE(qzks_OpenLog("C:\\missing\\setup.log"));
    EXPECT_FALSE(is_log_open());
    EXPECT_TRUE(DeleteFileA(path)) << "neither of the two handles is still open";
}

TEST_F(SetupLog, AnErrorIsRecordedAndLoggedWithTheWindowsError) {
    SetLastError(ERROR_ACCESS_DENIED);
    const int line = __LINE__ + 1;
    EXPECT_EQ(fail(Error::CannotOpenService, "name", 7), Status::Failure);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    const LastError& record = last_error();
    const std::string text = "Unable to open service name. Windows Error 7.";
    EXPECT_THAT(record,
                testing::FieldsAre(Error{39}, testing::_, line, 5, testing::_, record.message));
    EXPECT_EQ(record.message.data(), text + kInternal);
    EXPECT_EQ(news(),
              kStamp + text + from_line(line) + kStamp + "Windows error 5\n" + from_line(line));

    qzks_SetLastError(Error::EndOfFile);
    EXPECT_EQ(record.message.data(), "Reached end of (null) file." + kInternal);
    qzks_SetLastError(Error::Validation, "Check of", "%s");
    EXPECT_STREQ(record.message.data(), "Check of %s failed.");
    qzks_SetLastError(Error::FileInUse, std::string(600, 'x'));
    EXPECT_EQ(record.message.data(), "File " + std::string(506, 'x'));

    qzks_ClearLastError();
    EXPECT_THAT(record,
                testing::FieldsAre(Error::None, SourceGroup::None, 0, 0, testing::_, testing::_));
    EXPECT_STREQ(record.message.data(), "Operation successfully completed.");
    EXPECT_THAT(record.message_copy.data(), StartsWith("File x"));

    for (const Error linked : {Error::FilesInUse, Error::LicenceManagerInUse}) {
        qzks_SetLastError(linked);
        EXPECT_THAT(record.message.data(),
                    ContainsRegex(" <A HREF=\"http.*\"> here </A> for other solutions.$"));
    }
}

TEST(TextWriter, EachArgumentPrintsAsWhatItIsAndWhatDoesNotFitIsCut) {
    const auto formatted = [](const char* pattern, FormatArgs args) {
        std::array<char, 64> buffer;
        return std::string(TextWriter(buffer).format(pattern, args).text());
    };
    EXPECT_EQ(formatted("%d %u %x 100%%", {0x80000000, -1, 0xABU}),
              "-2147483648 4294967295 ab 100%");
    EXPECT_EQ(formatted("%s %ws %d", {static_cast<const char*>(nullptr)}), "(null) (null) 0");
    EXPECT_EQ(formatted("%ws", {L"é😀"}), "é😀");
    EXPECT_EQ(formatted("%ws", {"C:\\an ANSI path"}), "C:\\an ANSI path");

    std::array<char, 6> small{'?', '?', '?', '?', '?', '!'};
    TextWriter writer({small.data(), 5});
    EXPECT_FALSE(writer.append("ab").format("%d", {12}).was_cut());
    EXPECT_TRUE(writer.format("%ws", {L"c"}).was_cut());
    EXPECT_EQ(std::string(small.data(), 6), std::string("ab12\0!", 6));
}

}  // namespace
}  // namespace quords
