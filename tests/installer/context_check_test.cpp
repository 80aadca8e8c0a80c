#include "tests/installer/small_package.h"

namespace test {
namespace {

using testing::HasSubstr;

constexpr Outcome kFirstRuns = failure(QUORDS_ERROR_BRENMOTH_SERVER_RUNNING);
constexpr Outcome kSecondRuns = failure(QUORDS_ERROR_QUOR_SERVER_RUNNING);

// Any service will do for an old server.
void start_old_server(const std::string& name) {
    const std::string driver = "C:\\" + name.substr(0, 4) + ".sys";
    write_file(driver, read_file(payload_file("riviv.sys")));
    start_service(name, SERVICE_KERNEL_DRIVER, driver);
}

using ContextCheck = SmallPackage;

TEST_F(ContextCheck, RefusesUnsupportedWindowsUnlessToldToAcceptANewerOne) {
    for (const WindowsVersion& version : {kWindows95, kWindowsNt4, kFutureWindows}) {
        const FakeWindows other(version);
        EXPECT_EQ(install(), failure(QUORDS_ERROR_UNSUPPORTED_OS));
        EXPECT_EQ(uninstall(), failure(QUORDS_ERROR_UNSUPPORTED_OS));
    }
    uint32_t words[QUORDS_ERROR_WORD_COUNT];
    quords_GetLastError_Ex(words);
    EXPECT_EQ(words[QUORDS_ERROR_WORD_SOURCE], 2U);
    EXPECT_FALSE(key_exists(kInstallerKey));

    const FakeWindows future(kFutureWindows);
    record_installation(1);
    EXPECT_EQ(install(QUORDS_FLAG_ALLOW_UNKNOWN_OS), kSuccess);
    EXPECT_EQ(install(), kSuccess) << "the flag holds for the process";

    start_over();
    uint32_t size = 0;
    EXPECT_EQ(quords_GetInfo(nullptr, &size), QUORDS_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(install(), kSuccess) << "so does asking for the report";
}

TEST_F(ContextCheck, OldServersAreInTheWayUnlessTheyCanBeStopped) {
    start_old_server("QUOR Loader");
    EXPECT_EQ(install(), kSecondRuns);
    EXPECT_THAT(last_message(), HasSubstr("running net stop \"QUOR Loader\" from"));
    start_old_server("VERazezi");
    EXPECT_EQ(uninstall(), kFirstRuns);
    EXPECT_THAT(last_message(), HasSubstr("running net stop zkserver from"));
    {
        const REPLACED(ControlService) stubborn{failing(FALSE, ERROR_ACCESS_DENIED)};
        EXPECT_EQ(install(QUORDS_FLAG_STOP_OLD_SERVERS), kFirstRuns);
    }
    {
        const REPLACED(QueryServiceStatus) unreadable{failing(FALSE, ERROR_ACCESS_DENIED)};
        EXPECT_EQ(install(), failure(QUORDS_ERROR_QUERY_SERVICE));
    }
    EXPECT_FALSE(exists(kPlacedFile));

    record_installation(1);
    EXPECT_EQ(install(QUORDS_FLAG_STOP_OLD_SERVERS), kSuccess);
    EXPECT_EQ(service_state("VERazezi"), DWORD{SERVICE_RUNNING});
    EXPECT_EQ(service_state("QUOR Loader"), DWORD{SERVICE_RUNNING});
}

// The call that holds the claim stopped the old servers for its work; one that it shuts out must
// not start them behind its back.
TEST_F(ContextCheck, RefusedCallStartsNoOldServerThatTheRunningCallStopped) {
    start_old_server("VERazezi");
    stop_service("VERazezi");
    const kvl::Handle first(CreateMutexA(nullptr, TRUE, "quordinstmutex_dll_x64"));
    ASSERT_TRUE(first);
    EXPECT_EQ(install(QUORDS_FLAG_STOP_OLD_SERVERS), failure(QUORDS_ERROR_ALREADY_RUNNING));
    EXPECT_EQ(uninstall(QUORDS_FLAG_STOP_OLD_SERVERS), failure(QUORDS_ERROR_ALREADY_RUNNING));
    EXPECT_EQ(service_state("VERazezi"), DWORD{SERVICE_STOPPED});
}

TEST_F(ContextCheck, OldServersMatterOnlyWhileTheBrenmothDriverRuns) {
    start_over(kPlaceLine, "16368,,2,,brenmoth,2\n");
    ASSERT_EQ(uninstall(), kSuccess);
    start_old_server("VERazezi");
    EXPECT_EQ(uninstall(), kSuccess);
}

TEST_F(ContextCheck, Windows98LooksForTheServersWindowsAndNeedsNoAdministrator) {
    const FakeWindows old(kWindows98);
    std::string open_window;
    const REPLACED(FindWindowA) desktop{[&](const char* window_class, const char*) {
        return window_class == open_window ? GetDesktopWindow() : nullptr;
    }};
    open_window = "ZK-Server for Win32";
    EXPECT_EQ(install(QUORDS_FLAG_STOP_OLD_SERVERS), kFirstRuns);
    open_window = "NetQUOR License Manager for Win32";
    EXPECT_EQ(install(), kSecondRuns);

    open_window.clear();
    const REPLACED(AccessCheck) no_administrator{returning(FALSE)};
    EXPECT_EQ(install(), kSuccess);
}

}  // namespace
}  // namespace test
