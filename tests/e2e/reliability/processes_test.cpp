// Setup programs that meet each other, and setup programs that are killed.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/wide_path.h"
#include "tests/e2e/reliability/reliability.h"
#include "tests/e2e/reliability/setup_process.h"
#include "tests/e2e/reliability/watched_calls.h"

namespace test {
namespace {

constexpr unsigned kWon = exit_code_of(kSuccess);
constexpr unsigned kRefused = exit_code_of(failure(QUORDS_ERROR_ALREADY_RUNNING));

// What the vantry driver's line makes after the driver has started.
std::string trace_folder() {
    return std::string(kLicenceManagerFolder) + "\\log";
}

// With the wide function, which stays real while the DLL works.
kvl::Handle start_setup(const std::string& arguments) {
    const kvl::WidePath program(built_file("setup_process.exe"));
    std::wstring command = L"setup_process " + std::wstring(arguments.begin(), arguments.end());
    STARTUPINFOW startup{.cb = sizeof(startup)};
    PROCESS_INFORMATION started{};
    EXPECT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &started));
    const kvl::Handle thread(started.hThread);
    return kvl::Handle(started.hProcess);
}

DWORD exit_code(const kvl::Handle& process) {
    DWORD code = 0;
    WaitForSingleObject(process.get(), INFINITE);
    EXPECT_TRUE(GetExitCodeProcess(process.get(), &code));
    return code;
}

class Processes : public Reliability {
protected:
    // Makes the call here, and counts what setup_process.exe would count: all calls, or those of
    // one function.
    int calls_of(Outcome (*call)(uint32_t), std::string_view only = "") {
        int calls = 0;
        const auto count = [&](const char* function) {
            calls += stage.is_dll_working() && (only.empty() || only == function) ? 1 : 0;
            return false;
        };
        const WatchedCalls files(CallKind::File, count);
        const WatchedCalls services(CallKind::Service, count);
        EXPECT_EQ(stage.run(call), kSuccess);
        return calls;
    }

    // Kills the setup program at one of the `counted` calls. A run may need a few fewer looks at
    // its services than the counted one, and so end before a kill near its end: only there may it
    // win. Whether it was killed.
    static bool kill_at(const std::string& verb, int call, int counted) {
        const DWORD code = exit_code(start_setup(verb + " " + std::to_string(call)));
        const bool may_win = call > counted - counted / 10;
        EXPECT_TRUE(code == kKilled || (may_win && code == kWon)) << "exit code " << code;
        settle_stand_ins();
        return code == kKilled;
    }

    // Only the runs that were really killed show anything.
    static void report_killed(int killed, std::size_t runs) {
        std::printf("%d of %zu runs were killed.\n", killed, runs);
        EXPECT_GT(killed, 0);
    }
};

// The mutex is held from before the old installation goes until the new one is counted.
TEST_F(Processes, SecondInstallerIsRefusedInBothHalvesOfAnUpdate) {
    ASSERT_EQ(stage.run(install), kSuccess);
    std::vector<DWORD> intruders;
    {
        std::string last_function;
        const WatchedCalls services(CallKind::Service, [&](const std::string& function) {
            const bool changes = function == "DeleteService" || function == "CreateServiceA";
            if (changes && std::exchange(last_function, function) != function) {
                intruders.push_back(exit_code(start_setup("install")));
            }
            return false;
        });
        EXPECT_EQ(stage.run(install), kSuccess);
    }
    EXPECT_THAT(intruders,
                testing::AllOf(testing::SizeIs(testing::Ge(2U)), testing::Each(kRefused)));
    expect_installed();
    expect_nothing_held();
    EXPECT_EQ(install_count(), 2U);
}

// On a busy machine one may be done before the other begins; then both count.
TEST_F(Processes, RacingInstallersLeaveOneSoundInstallation) {
    const kvl::Handle first = start_setup("install");
    const kvl::Handle second = start_setup("install");
    const std::vector<DWORD> codes{exit_code(first), exit_code(second)};

    EXPECT_THAT(codes, testing::Each(testing::AnyOf(kWon, kRefused)));
    expect_installed();
    expect_nothing_held();
    EXPECT_EQ(install_count(), static_cast<DWORD>(std::ranges::count(codes, kWon)));
}

TEST_F(Processes, KilledInstallCanBeRepeated) {
    const int counted = calls_of(install);
    const std::vector<int> calls = calls_to_try(counted);
    int killed = 0;
    for (const int call : calls) {
        SCOPED_TRACE(testing::Message() << "killed at call " << call);
        ASSERT_EQ(stage.run([](uint32_t) { return uninstall(QUORDS_FLAG_IGNORE_COUNT); }),
                  kSuccess);
        killed += kill_at("install", call, counted) ? 1 : 0;
        EXPECT_EQ(stage.run(install), kSuccess);
        expect_installed();
        expect_nothing_held();
        EXPECT_TRUE(exists(trace_folder()));
        ASSERT_FALSE(HasFailure());
    }
    report_killed(killed, calls.size());
}

// A first install that dies right after the vantry driver started leaves a driver that is current
// for the next install, which still makes the driver's trace folder and starts its trace.
TEST_F(Processes, KilledInstallFinishesWhatFollowsADriversStart) {
    ASSERT_EQ(stage.run([](uint32_t) { return uninstall(QUORDS_FLAG_IGNORE_COUNT); }), kSuccess);
    int calls = 0;
    int first_start = 0;
    {
        const auto count = [&](const char* function) {
            calls += stage.is_dll_working() ? 1 : 0;
            if (first_start == 0 && std::string_view(function) == "StartServiceA") {
                first_start = calls;
            }
            return false;
        };
        const WatchedCalls files(CallKind::File, count);
        const WatchedCalls services(CallKind::Service, count);
        ASSERT_EQ(stage.run(install), kSuccess);
    }
    ASSERT_TRUE(exists(trace_folder()));
    ASSERT_EQ(stage.run([](uint32_t) { return uninstall(QUORDS_FLAG_IGNORE_COUNT); }), kSuccess);
    ASSERT_FALSE(exists(trace_folder()));

    ASSERT_TRUE(kill_at("install", first_start + 1, calls));
    ASSERT_EQ(service_state("cvwvantry"), DWORD{SERVICE_RUNNING});
    ASSERT_FALSE(exists(trace_folder()));
    EXPECT_EQ(stage.run(install), kSuccess);
    expect_installed();
    EXPECT_TRUE(exists(trace_folder()));
}

// Wherever the update dies while it removes the old installation, other setup programs still rely
// on the run-time environment; and one that dies in its clean-up has not counted itself yet. The
// update that follows counts itself on top of them, once.
TEST_F(Processes, KilledUpdateKeepsTheInstallCount) {
    ASSERT_EQ(stage.run(install), kSuccess);
    const int counted = calls_of([](uint32_t) {
        return uninstall(QUORDS_FLAG_IGNORE_COUNT | QUORDS_FLAG_KEEP_COMMON_FOLDER);
    });
    // The staging folders are the clean-up's last work.
    const int folders = calls_of(install, "RemoveDirectoryA");
    std::vector<std::string> kills;
    for (const int call : calls_to_try(counted)) {
        kills.push_back(std::to_string(call));
    }
    kills.push_back("RemoveDirectoryA:" + std::to_string(folders));
    int killed = 0;
    for (const std::string& kill : kills) {
        SCOPED_TRACE(testing::Message() << "killed at call " << kill);
        const std::optional<DWORD> before = install_count();
        ASSERT_TRUE(before.has_value());
        const DWORD code = exit_code(start_setup("install " + kill));
        settle_stand_ins();
        ASSERT_EQ(code, kKilled);
        ++killed;
        EXPECT_EQ(stage.run(install), kSuccess);
        expect_installed();
        EXPECT_EQ(install_count(), *before + 1);
        ASSERT_FALSE(HasFailure());
    }
    report_killed(killed, kills.size());
}

TEST_F(Processes, KilledUninstallCanBeRepeated) {
    ASSERT_EQ(stage.run(install), kSuccess);
    const int counted = calls_of(uninstall);
    const std::vector<int> calls = calls_to_try(counted);
    int killed = 0;
    for (const int call : calls) {
        SCOPED_TRACE(testing::Message() << "killed at call " << call);
        ASSERT_EQ(stage.run(install), kSuccess);
        killed += kill_at("uninstall", call, counted) ? 1 : 0;
        EXPECT_EQ(stage.run(uninstall), kSuccess);
        expect_removed();
        expect_nothing_held();
        ASSERT_FALSE(HasFailure());
    }
    report_killed(killed, calls.size());
}

}  // namespace
}  // namespace test
