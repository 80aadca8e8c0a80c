#include <gmock/gmock.h>

#include <array>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/diagnostics/system_message.h"
#include "quords.h"
#include "tests/support/replace.h"

namespace quords {
namespace {

using testing::ElementsAre;

void set_record(Error code, DWORD windows_error) {
    SetLastError(windows_error);
    qzks_SetLastError(code);
    last_error().source = SourceGroup::QzkInst;
    last_error().line = 123;
}

// Asks as a caller would, and holds the export to the size that it asked for.
std::string fetch_message(std::size_t expected_size) {
    std::string buffer(1000, '#');
    auto size = static_cast<uint32_t>(expected_size - 1);
    EXPECT_EQ(quords_GetLastErrorMessage(buffer.data(), &size), QUORDS_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, expected_size);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(quords_GetLastErrorMessage(buffer.data(), &size), QUORDS_STATUS_SUCCESS);
    EXPECT_EQ(buffer[size], '#');
    return buffer.c_str();
}

TEST(LastErrorExports, MessageHasTheSystemsTextAndAStatusLine) {
    const std::string reason = system_message(ERROR_ALREADY_EXISTS).get();
    const struct {
        Error code;
        DWORD windows_error;
        std::string reason;
        std::string status_line;
    } cases[] = {
        {Error::AlreadyRunning, 183, reason, "\nStatus Code: 21 4 123 183"},
        {Error::AlreadyRunning, 0, "", "\nStatus Code: 21 4 123 0"},
        {Error::AlreadyRunning, 0xE000FFFF, "", "\nStatus Code: 21 4 123 -536805377"},
        {Error::None, 0, "", ""},
        {Error::ReplugKey, 183, reason, ""},
    };
    for (const auto& expected : cases) {
        set_record(expected.code, expected.windows_error);
        const std::string message = last_error().message.data();
        EXPECT_EQ(fetch_message(message.size() + expected.reason.size() + 60),
                  message + (expected.reason.empty() ? "" : " ") + expected.reason +
                      expected.status_line);
    }
}

TEST(LastErrorExports, EmulatedCallerGetsTheBareCopyThatClearingLeaves) {
    const REPLACED(IsWow64Process) emulated{[](HANDLE, BOOL* answer) { return *answer = TRUE; }};
    set_record(Error::InvalidParameter, ERROR_ALREADY_EXISTS);
    qzks_ClearLastError();
    EXPECT_EQ(fetch_message(sizeof("Invalid parameter.")), "Invalid parameter.");
}

TEST(LastErrorExports, OnlyAMissingArgumentReplacesTheRecord) {
    set_record(Error::AlreadyRunning, 183);
    std::array<uint32_t, QUORDS_ERROR_WORD_COUNT> words{};
    quords_GetLastError_Ex(nullptr);
    quords_GetLastError_Ex(words.data());
    EXPECT_THAT(words, ElementsAre(21, 4, 123, 183));

    char buffer[500];
    uint32_t size = sizeof(buffer);
    EXPECT_EQ(quords_GetLastErrorMessage(buffer, &size), QUORDS_STATUS_SUCCESS);
    EXPECT_LT(size, sizeof(buffer));
    EXPECT_EQ(quords_GetLastError(), QUORDS_ERROR_ALREADY_RUNNING);

    EXPECT_EQ(quords_GetLastErrorMessage(buffer, nullptr), QUORDS_STATUS_FAILURE);
    EXPECT_EQ(quords_GetLastErrorMessage(nullptr, &size), QUORDS_STATUS_FAILURE);
    EXPECT_EQ(quords_GetLastError(), QUORDS_ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace quords
