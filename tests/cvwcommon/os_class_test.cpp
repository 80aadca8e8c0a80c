#include "cvwcommon/os_class.h"

#include <gmock/gmock.h>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/process_flags.h"
#include "tests/support/fake_windows.h"
#include "tests/support/files.h"

namespace quords {
namespace {

using testing::HasSubstr;

constexpr std::uint32_t kX64 = 0x80000000;
constexpr DWORD kNt = VER_PLATFORM_WIN32_NT;

std::uint32_t os_class() {
    return static_cast<std::uint32_t>(qzks_GetOsClass());
}

TEST(OsClass, EachVersionHasItsBitItsCoarseClassAndItsStartLine) {
    const struct {
        test::WindowsVersion version;
        std::uint32_t exact;
        std::uint32_t coarse;
        const char* start_line;
    } cases[] = {
        {test::kWindows95, 0x1, 0x1, "Win95\n"},
        {test::kWindows98, 0x2, 0x2, "Win98\n"},
        {test::kWindowsMe, 0x4, 0x4, "Win Me\n"},
        {{VER_PLATFORM_WIN32_WINDOWS, 4, 3}, 0, 0, "unknown windows 0\n"},
        {{VER_PLATFORM_WIN32s, 5, 1}, 0, 0, "unknown windows 0\n"},
        {{kNt, 3, 51}, 0x8, 0x8, "Win NT 4\n"},
        {test::kWindows2000, 0x10, 0x10, "Win 2000\n"},
        {test::kWindowsXp, kX64 | 0x20, kX64 | 0x20, "Win XP X64 \n"},
        {{kNt, 5, 2}, kX64 | 0x40, kX64 | 0x40, "Win 2003 X64 \n"},
        {{kNt, 5, 3}, 0, 0, "unknown windows 0\n"},
        {test::kWindowsVista, kX64 | 0x80, kX64 | 0x80, "VISTA X64 \n"},
        {{kNt, 6, 0, VER_NT_SERVER}, kX64 | 0x100, kX64 | 0x80, "Win 2008 X64 \n"},
        {test::kWindows7, kX64 | 0x200, kX64 | 0x80, "Win 7 X64 \n"},
        {{kNt, 6, 1, VER_NT_DOMAIN_CONTROLLER}, kX64 | 0x400, kX64 | 0x80, "Win 2008 R2 X64 \n"},
        {test::kWindows8, kX64 | 0x800, kX64 | 0x80, "Win 8 X64 \n"},
        {{kNt, 6, 3, VER_NT_SERVER}, kX64 | 0x800, kX64 | 0x80, "Win 8 X64 \n"},
        {{kNt, 6, 4}, 0, kX64 | 0x80, "unknown windows 0\n"},
        {test::kWindows10, kX64 | 0x1000, kX64 | 0x80, "Win 10 X64 \n"},
        {test::kServer2016, kX64 | 0x2000, kX64 | 0x80, "Win 2016 X64 \n"},
        {{kNt, 10, 1}, 0, kX64 | 0x80, "unknown windows 0\n"},
    };
    for (auto [version, exact, coarse, start_line] : cases) {
        SCOPED_TRACE(testing::Message() << version.major << '.' << version.minor);
        version.service_pack = 2;
        const test::FakeWindows windows(version);
        EXPECT_EQ(os_class(), exact);
        EXPECT_EQ(uses_wide_strings(), exact == 0 || exact >= 0x10);

        // Only the extended record, which NT knows from 4.0 SP6 on, holds a service pack.
        std::uint32_t service_pack = 99;
        EXPECT_EQ(qzks_GetOsClassSp(service_pack), OsClass{coarse});
        EXPECT_EQ(service_pack, version.platform != kNt ? 99U : version.major > 4 ? 2U : 0U);

        test::write_file("C:\\start.log", "");
        qzks_OpenLog("C:\\start.log");
        close_log();
        EXPECT_THAT(test::read_file("C:\\start.log"),
                    HasSubstr(std::string("]Running on ") + start_line));
    }
}

TEST(OsClass, AnUnknownNtCountsAsTheNewestOnlyWhenAllowedAndIsLoggedOnce) {
    const test::FakeWindows windows(test::kFutureWindows);
    process_flags.verbose_log = true;
    open_setup_log();
    EXPECT_EQ(os_class(), 0U);
    EXPECT_FALSE(qzks_MatchOsMask(OsClass{0xFFFFFFFF}));

    process_flags.allow_unknown_os = true;
    EXPECT_EQ(os_class(), kX64 | 0x2000);
    EXPECT_TRUE(qzks_MatchOsMask(OsClass{16368}));
    EXPECT_TRUE(qzks_MatchOsMask(OsClass{kX64}));
    EXPECT_FALSE(qzks_MatchOsMask(OsClass{640}));
    close_log();
    const std::string log = test::setup_log();
    EXPECT_THAT(log, HasSubstr("]Running on  11.0 "));
    EXPECT_EQ(log.find("Running on  "), log.rfind("Running on  "));
}

TEST(OsClass, TheSystemsAnswersDecideTheBitnessAndTheFallbacks) {
    const test::FakeWindows windows({kNt, 6, 1, VER_NT_WORKSTATION, 1, VER_SUITE_TERMINAL});
    EXPECT_TRUE(qzks_IsTerminalServer());
    EXPECT_FALSE(qzks_IsWow64());

    REPLACED(GetSystemInfo) x86{[](SYSTEM_INFO* info) { *info = {}; }};
    EXPECT_EQ(os_class(), 0x200U);
    REPLACED(IsWow64Process) emulated{[](HANDLE, BOOL* answer) { return *answer = TRUE; }};
    EXPECT_TRUE(qzks_IsWow64());
    EXPECT_EQ(os_class(), kX64 | 0x200);
    const test::Missing too_old("IsWow64Process");
    EXPECT_FALSE(qzks_IsWow64());

    const test::FakeWindows xp(test::kWindowsXp);
    EXPECT_FALSE(qzks_IsTerminalServer());
    REPLACED(GetVersionExA) plain_only{[](OSVERSIONINFOA* info) {
        return info->dwOSVersionInfoSize == sizeof(*info) && GetVersionExA(info);
    }};
    EXPECT_EQ(os_class(), 0x20U);
    REPLACED(GetVersionExA) silent{test::failing(FALSE, ERROR_INVALID_PARAMETER)};
    SetLastError(ERROR_DISK_FULL);
    EXPECT_EQ(os_class(), 0U);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

}  // namespace
}  // namespace quords
