#include <windows.h>

#include <aclapi.h>
#include <cfgmgr32.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/installer/small_package.h"
#include "tests/support/clients.h"
#include "tests/support/device_tree.h"
#include "tests/support/fake_services.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr char kMutex[] = "quordinstmutex_dll_x64";

constexpr char kSetupLog[] = "C:\\windows\\cvwdrvsetup.log";
constexpr char kRefusal[] = "Another instance of installer already running.";
constexpr char kStartLine[] = "Running on ";
// Long enough for any machine; only a fault waits that long.
constexpr DWORD kPatience = 30000;

bool mutex_exists() {
    return static_cast<bool>(kvl::Handle(OpenMutexA(SYNCHRONIZE, FALSE, kMutex)));
}

int times_logged(std::string_view text) {
    const std::string log = setup_log();
    int times = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++times;
    }
    return times;
}

// Whether the DLL holds no log open: nobody else may open it while an exclusive open holds it.
bool log_is_closed() {
    return static_cast<bool>(
        kvl::Handle(CreateFileA(kSetupLog, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
}

kvl::Handle new_signal() {
    return kvl::Handle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
}

void wait_for(const kvl::Handle& signal) {
    EXPECT_EQ(WaitForSingleObject(signal.get(), kPatience), WAIT_OBJECT_0);
}

// Which of a test's calls runs on this thread.
enum class Caller { First, Second, Third };
thread_local Caller caller = Caller::First;

// Holds the call of one thread back at a step: it sets `asks`, and goes on once `go` is set.
class HeldBack {
public:
    HeldBack(Caller who, const kvl::Handle& asks, const kvl::Handle& go)
        : who_(who), asks_(asks), go_(go) {}

protected:
    void hold() const {
        // The caller reads the thread's error after the call, as it stood before it.
        const DWORD error = GetLastError();
        if (caller == who_) {
            SetEvent(asks_.get());
            wait_for(go_);
        }
        SetLastError(error);
    }

private:
    Caller who_;
    const kvl::Handle& asks_;
    const kvl::Handle& go_;
};

// Just before the call asks for the claim.
class HeldBackClaim : HeldBack {
public:
    using HeldBack::HeldBack;

private:
    REPLACED(CreateMutexA) claim_{[this](auto... arguments) {
        hold();
        return CreateMutexA(arguments...);
    }};
};

// Once the call has begun its use of the log, before its line that names the call.
class HeldBackStart : HeldBack {
public:
    using HeldBack::HeldBack;

private:
    REPLACED(GetProcAddress) lookup_{[this](HMODULE module, const char* name) {
        if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 &&
            std::string_view(name) == "SetupIterateCabinetW") {
            hold();
        }
        return GetProcAddress(module, name);
    }};
};

// An uninstall on a thread of its own, which the first call starts at its first Sleep. The first
// call goes on once `ready` is set; `ended`, if given, is set once the second call has returned.
class SecondUninstall {
public:
    explicit SecondUninstall(const kvl::Handle& ready, const kvl::Handle* ended = nullptr)
        : clock_([this, &ready, ended] {
              if (caller == Caller::First && !thread_.joinable()) {
                  thread_ = std::thread([this, ended] {
                      caller = Caller::Second;
                      outcome_ = uninstall();
                      if (ended != nullptr) {
                          SetEvent(ended->get());
                      }
                  });
                  wait_for(ready);
              }
          }) {}
    SecondUninstall(const SecondUninstall&) = delete;
    SecondUninstall& operator=(const SecondUninstall&) = delete;
    ~SecondUninstall() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::optional<Outcome> outcome() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return outcome_;
    }

private:
    std::optional<Outcome> outcome_;
    std::thread thread_;
    VirtualClock clock_;
};

void expect_old_installation(DWORD count) {
    EXPECT_EQ(read_file(kPlacedFile), "old");
    EXPECT_EQ(install_count(), count);
}

class Dispatcher : public SmallPackage {
protected:
    // An installation whose uninstall finds its file in use, and so sleeps while it waits for it,
    // with a log that starts empty. The file stays in use while the handle lives.
    static kvl::Handle installation_with_a_file_in_use() {
        record_installation(1);
        DeleteFileA(kSetupLog);
        return lock_file(kPlacedFile);
    }
};

TEST_F(Dispatcher, RefusesOnlyTheReservedFlags) {
    record_installation(2);
    for (const uint32_t reserved : {0x200U, 0x10000000U, 0x20001000U}) {
        EXPECT_EQ(install(reserved), failure(QUORDS_ERROR_INVALID_PARAMETER));
        EXPECT_EQ(uninstall(reserved), failure(QUORDS_ERROR_INVALID_PARAMETER));
    }
    expect_old_installation(2);
    EXPECT_EQ(install(), kSuccess);
    EXPECT_THAT(setup_log(), Not(HasSubstr("enable firewall")));

    EXPECT_EQ(install(0xE00001FF), kSuccess);
    EXPECT_THAT(setup_log(), HasSubstr("quordinst e00001ff ver 7.103//7.103 started\n"));
    EXPECT_THAT(setup_log(), HasSubstr("quordinst a00000a9 ver")) << "the removal's flags";
    EXPECT_THAT(setup_log(), HasSubstr("enable firewall"));
}

TEST_F(Dispatcher, ReportsWhatStopsItBeforeTheEngine) {
    const auto expect_refusal = [](quords_error error, const char* text) {
        EXPECT_EQ(uninstall(), failure(error));
        EXPECT_THAT(last_message(), HasSubstr(text));
        expect_old_installation(1);
        EXPECT_THAT(names_in(temp_folder()), IsEmpty());
        EXPECT_FALSE(mutex_exists());
    };
    record_installation(1);
    {
        const Missing library("setupapi.dll");
        expect_refusal(QUORDS_ERROR_LOAD_LIBRARY, "load setupapi.dll");
    }
    {
        const Missing function("SetupIterateCabinetW");
        expect_refusal(QUORDS_ERROR_MISSING_FUNCTION,
                       "SetupIterateCabinet not part of the setupapi");
    }
    {
        const REPLACED(GetModuleFileNameW) cut{returning(DWORD{MAX_PATH})};
        expect_refusal(QUORDS_ERROR_PATH_TOO_LONG, "greater than 256");
    }
    {
        const Missing no_work_folder("NtCreateFile");
        expect_refusal(QUORDS_ERROR_FILE_PROCESSING, "OPEN");
    }
    const REPLACED(GetNamedSecurityInfoA) no_rights{returning(DWORD{ERROR_ACCESS_DENIED})};
    expect_refusal(QUORDS_ERROR_FOLDER_RIGHTS, "C:\\windows\\system32\\setup\\corvane not");
    uint32_t size = 0;
    EXPECT_EQ(quords_GetInfo(nullptr, &size), QUORDS_STATUS_BUFFER_TOO_SMALL);
}

// Mutex rights that shut out even the caller, as those of another user's setup program may.
kvl::Handle create_mutex_that_denies_everyone() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:(D;;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    kvl::Handle mutex(CreateMutexA(&attributes, TRUE, kMutex));
    LocalFree(descriptor);
    return mutex;
}

TEST_F(Dispatcher, SecondCallerChangesNothing) {
    const struct {
        const char* first_caller;
        kvl::Handle (*claim)();
    } cases[] = {
        {"one like this", [] { return kvl::Handle(CreateMutexA(nullptr, TRUE, kMutex)); }},
        {"one whose mutex denies this caller", create_mutex_that_denies_everyone},
    };
    for (const auto& [first_caller, claim] : cases) {
        SCOPED_TRACE(first_caller);
        record_installation(3);
        const kvl::Handle first = claim();
        ASSERT_TRUE(first);
        uint32_t size = 0;
        EXPECT_EQ(uninstall(), failure(QUORDS_ERROR_ALREADY_RUNNING));
        EXPECT_EQ(outcome_of(quords_GetInfo(nullptr, &size)),
                  failure(QUORDS_ERROR_ALREADY_RUNNING));
        EXPECT_EQ(install(), failure(QUORDS_ERROR_ALREADY_RUNNING));
        EXPECT_THAT(last_message(), testing::EndsWith(" 183"));
        expect_old_installation(3);

        // The first caller's removal has just deleted the record.
        delete_key(kInstallerKey);
        EXPECT_EQ(install(), failure(QUORDS_ERROR_ALREADY_RUNNING));
        EXPECT_FALSE(key_exists(kInstallerKey));
    }
    const REPLACED(CreateMutexA) none{failing(HANDLE{}, ERROR_NOT_ENOUGH_MEMORY)};
    EXPECT_EQ(install(), kSuccess);
}

// A granted call's claim ends with the call, and a refused call counts none: each refused call
// after a granted one opens the log for its refusal, and closes it again.
TEST_F(Dispatcher, EachRefusedCallLogsItsRefusalAndClosesTheLog) {
    uint32_t size = 0;
    EXPECT_EQ(quords_GetInfo(nullptr, &size), QUORDS_STATUS_BUFFER_TOO_SMALL);
    const kvl::Handle first(CreateMutexA(nullptr, TRUE, kMutex));
    for (const int refusals : {1, 2}) {
        EXPECT_EQ(uninstall(), failure(QUORDS_ERROR_ALREADY_RUNNING));
        EXPECT_EQ(times_logged(kRefusal), refusals);
        EXPECT_TRUE(log_is_closed());
    }
}

// Callers are asked to call from one thread at a time. One that does not is refused, and leaves the
// running call's log open and its record as that call makes it.
TEST_F(Dispatcher, SecondThreadLeavesTheRunningCallAlone) {
    const kvl::Handle lock = installation_with_a_file_in_use();
    std::optional<Outcome> second;
    const VirtualClock meanwhile([&] {
        if (!second) {
            std::thread([&] { second = uninstall(); }).join();
        }
    });
    EXPECT_EQ(uninstall(), (Outcome{QUORDS_STATUS_FILES_LEFT, QUORDS_ERROR_FILES_LEFT}));
    EXPECT_EQ(second, failure(QUORDS_ERROR_ALREADY_RUNNING));
    EXPECT_THAT(last_message(), HasSubstr("manually.\n\n file\n"));
    const std::string log = setup_log();
    EXPECT_THAT(log, HasSubstr(kRefusal));
    EXPECT_THAT(log, HasSubstr("Uninstall done. Status 9"));
    EXPECT_THAT(log, HasSubstr("Uninstall returned 9 53"));
    // Each call's lines begin with the start line.
    EXPECT_EQ(times_logged(kStartLine), 2);
}

// The two calls start together: the second opens the log before the first has the claim, and is
// refused once it has. The log that is open then is the first call's, and stays open.
TEST_F(Dispatcher, SecondThreadThatStartsAlongsideLeavesTheLogOpen) {
    const kvl::Handle lock = installation_with_a_file_in_use();
    const kvl::Handle second_asks(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const kvl::Handle first_holds(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const DWORD first = GetCurrentThreadId();
    std::optional<Outcome> second;
    std::thread other;
    const auto let_second_go = [&] {
        SetEvent(first_holds.get());
        if (other.joinable()) {
            other.join();
        }
    };
    const REPLACED(CreateMutexA) claim{[&](auto... arguments) {
        // The caller reads the thread's error after the call, as it stood before it.
        const DWORD error = GetLastError();
        if (GetCurrentThreadId() != first) {
            SetEvent(second_asks.get());
            WaitForSingleObject(first_holds.get(), kPatience);
        } else if (!other.joinable() && !second) {
            other = std::thread([&] { second = uninstall(); });
            WaitForSingleObject(second_asks.get(), kPatience);
        }
        SetLastError(error);
        return CreateMutexA(arguments...);
    }};
    // The first call may sleep before it asks for the claim too.
    const VirtualClock meanwhile([&] {
        if (GetCurrentThreadId() == first && other.joinable()) {
            let_second_go();
        }
    });
    EXPECT_EQ(uninstall(), (Outcome{QUORDS_STATUS_FILES_LEFT, QUORDS_ERROR_FILES_LEFT}));
    let_second_go();
    EXPECT_EQ(second, failure(QUORDS_ERROR_ALREADY_RUNNING));
    const std::string log = setup_log();
    EXPECT_THAT(log, HasSubstr(kRefusal));
    EXPECT_THAT(log, HasSubstr("Uninstall returned 9 53"));
}

// The second call starts while the first holds the claim, and goes on once the first has ended
// and let go of the log: it still logs all its lines, gets the claim, and closes the log at its
// end.
TEST_F(Dispatcher, SecondThreadThatGoesOnOnceTheFirstHasEndedLogsAllItsLines) {
    const kvl::Handle lock = installation_with_a_file_in_use();
    const kvl::Handle second_started = new_signal();
    const kvl::Handle first_ended = new_signal();
    const HeldBackStart held_back(Caller::Second, second_started, first_ended);
    SecondUninstall second(second_started);
    const Outcome files_left{QUORDS_STATUS_FILES_LEFT, QUORDS_ERROR_FILES_LEFT};
    EXPECT_EQ(uninstall(), files_left);
    SetEvent(first_ended.get());
    EXPECT_EQ(second.outcome(), files_left);
    EXPECT_EQ(times_logged(" started\n"), 2);
    EXPECT_EQ(times_logged("Uninstall returned "), 2);
    EXPECT_TRUE(log_is_closed());
}

// The two calls start together and both open the log, but the second takes the claim first, and
// closes the log at its end. The first gets the claim after it, and still logs its lines.
TEST_F(Dispatcher, CallThatGetsTheClaimAfterOneThatStartedAlongsideLogsItsLines) {
    record_installation(2);
    DeleteFileA(kSetupLog);
    const kvl::Handle first_asks = new_signal();
    const kvl::Handle second_ended = new_signal();
    const HeldBackClaim claim(Caller::First, first_asks, second_ended);
    std::optional<Outcome> first;
    std::thread held_back([&] { first = uninstall(); });
    wait_for(first_asks);
    std::optional<Outcome> second;
    std::thread([&] {
        caller = Caller::Second;
        second = uninstall();
    }).join();
    SetEvent(second_ended.get());
    held_back.join();

    EXPECT_EQ(second, kSuccess);
    EXPECT_EQ(first, kSuccess);
    EXPECT_FALSE(key_exists(kInstallerKey)) << "one counted down, the other removed";
    EXPECT_EQ(times_logged("Uninstall returned "), 2);
    EXPECT_TRUE(log_is_closed());
}

// The second call is refused while the first runs, and ends once the first has ended and a third
// has opened the log, but before the third asks for the claim. The log is the third call's then,
// and the second leaves it open.
TEST_F(Dispatcher, RefusedThreadLeavesTheLogToTheCallThatOpenedIt) {
    const kvl::Handle lock = installation_with_a_file_in_use();
    const kvl::Handle second_refused = new_signal();
    const kvl::Handle third_asks = new_signal();
    const kvl::Handle second_ended = new_signal();
    // The refusal's last line is the one that gives its Windows error. The second call is held
    // while it stamps that line, outside the log's lock.
    bool refusal_written = false;
    const REPLACED(WriteFile) refusal{[&](HANDLE file, const void* data, DWORD size, auto... rest) {
        refusal_written |= caller == Caller::Second &&
                           std::string_view(static_cast<const char*>(data), size).find(kRefusal) !=
                               std::string_view::npos;
        return WriteFile(file, data, size, rest...);
    }};
    const REPLACED(GetLocalTime) stamp{[&](SYSTEMTIME* time) {
        if (caller == Caller::Second && std::exchange(refusal_written, false)) {
            SetEvent(second_refused.get());
            wait_for(third_asks);
        }
        GetLocalTime(time);
    }};
    const HeldBackClaim claim(Caller::Third, third_asks, second_ended);
    SecondUninstall second(second_refused, &second_ended);
    const Outcome files_left{QUORDS_STATUS_FILES_LEFT, QUORDS_ERROR_FILES_LEFT};
    EXPECT_EQ(uninstall(), files_left);
    std::optional<Outcome> third;
    std::thread([&] {
        caller = Caller::Third;
        third = uninstall();
    }).join();
    // The record is the process's, and the second call reads it after the others have set theirs.
    const std::optional<Outcome> refused = second.outcome();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, QUORDS_STATUS_FAILURE);
    EXPECT_EQ(third, files_left);
    EXPECT_EQ(times_logged(kRefusal), 1);
    EXPECT_EQ(times_logged("Uninstall returned "), 2);
    EXPECT_EQ(times_logged("Windows error 183"), 1);
    EXPECT_EQ(times_logged(kStartLine), 3);
    EXPECT_TRUE(log_is_closed());
}

// Calls on two or three threads at once, each refused by another caller's claim: each logs all its
// lines, and no log handle is left open or closed twice.
TEST_F(Dispatcher, RefusedCallsOnSeveralThreadsAtOnceLogAllTheirLinesAndKeepNoHandle) {
    constexpr int kRounds = 100;
    const kvl::Handle first(CreateMutexA(nullptr, TRUE, kMutex));
    for (const int threads : {2, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::atomic<int> refused = 0;
        const auto run_round = [&] {
            const kvl::Handle go = new_signal();
            std::vector<std::thread> callers;
            for (int thread = 0; thread < threads; ++thread) {
                callers.emplace_back([&] {
                    wait_for(go);
                    refused += quords_UnInstall(0) == QUORDS_STATUS_FAILURE ? 1 : 0;
                });
            }
            SetEvent(go.get());
            std::ranges::for_each(callers, [](std::thread& thread) { thread.join(); });
        };
        DeleteFileA(kSetupLog);
        // Other handles come and go with the threads and the connection to the service manager.
        const int handles = open_handles_to(kSetupLog);
        for (int round = 0; round < kRounds; ++round) {
            run_round();
        }
        EXPECT_EQ(refused, kRounds * threads);
        EXPECT_EQ(open_handles_to(kSetupLog), handles);
        EXPECT_TRUE(log_is_closed());
        for (const char* line : {kStartLine, " started\n", kRefusal}) {
            EXPECT_EQ(times_logged(line), kRounds * threads) << line;
        }
    }
}

TEST_F(Dispatcher, NobodyGetsInBetweenTheStepsOfAnUpdate) {
    record_installation(3);
    int claims = 0;
    const REPLACED(CreateMutexA) claim{[&](auto... arguments) {
        ++claims;
        return CreateMutexA(arguments...);
    }};
    {
        const REPLACED(RegOpenKeyExA) guarded{[](auto... arguments) {
            EXPECT_TRUE(mutex_exists());
            return RegOpenKeyExA(arguments...);
        }};
        EXPECT_EQ(install(), kSuccess);
    }
    EXPECT_EQ(claims, 1);
    EXPECT_FALSE(mutex_exists());
    EXPECT_EQ(install_count(), 4U);
}

// An install killed at its end leaves "InstInRun" and its staged copies. The next call that knows
// that no other runs clears them, even one that only counts down. The marker of an install that did
// not get as far as its record stays: the installation is incomplete.
TEST_F(Dispatcher, CallThatRunsAloneClearsWhatAKilledInstallLeft) {
    const char* staging = "C:\\windows\\system32\\setup\\corvane";
    const auto leave_killed_install = [&] {
        set_string(kInstallerKey, "InstInRun", "1");
        write_file(staging + std::string("\\quorzk\\cvwusb.sys"), "staged");
        write_file(staging + std::string("\\quorlms.exe"), "staged");
    };
    record_installation(3);
    leave_killed_install();
    {
        const REPLACED(CreateMutexA) none{failing(HANDLE{}, ERROR_NOT_ENOUGH_MEMORY)};
        EXPECT_EQ(uninstall(), kSuccess);
        EXPECT_EQ(get_string(kInstallerKey, "InstInRun"), "1") << "another call may be running";
        EXPECT_TRUE(exists(staging));
    }
    EXPECT_EQ(uninstall(), kSuccess);
    EXPECT_EQ(install_count(), 1U);
    EXPECT_EQ(get_string(kInstallerKey, "InstInRun"), std::nullopt);
    EXPECT_FALSE(exists(staging));

    delete_key(kInstallerKey);
    set_dword(kInstallerKey, "InstCount", 2);
    leave_killed_install();
    EXPECT_EQ(uninstall(), kSuccess);
    EXPECT_EQ(get_string(kInstallerKey, "InstInRun"), "1");
    EXPECT_FALSE(exists(staging));
}

TEST_F(Dispatcher, NewerInstallationIsCountedUnlessTheFlagSaysNot) {
    const REPLACED(CMP_WaitNoPendingInstallEvents) irrelevant{returning(DWORD{WAIT_TIMEOUT})};
    record_installation(1, "7.104.0.0");
    EXPECT_EQ(install(), kSuccess);
    EXPECT_EQ(install(QUORDS_FLAG_DO_NOT_COUNT), kSuccess);
    expect_old_installation(2);
    // The value is there from then on, as after any install that is not refused.
    delete_key(kInstallerKey);
    set_string(kInstallerKey, "Version", "7.104.0.0");
    EXPECT_EQ(install(QUORDS_FLAG_DO_NOT_COUNT), kSuccess);
    EXPECT_EQ(install_count(), 0U);

    const UnwritableValue count("InstCount");
    EXPECT_EQ(install(), failure(QUORDS_ERROR_REGISTRY));
}

using Update = SmallPackage;

// The refusal comes before the removal of the installation that the update would replace, and the
// log still shows the install that refused.
TEST_F(Update, PendingWindowsSetupIsRefusedBeforeAnythingChanges) {
    const REPLACED(CMP_WaitNoPendingInstallEvents) pending{returning(DWORD{WAIT_TIMEOUT})};
    EXPECT_EQ(install(), failure(QUORDS_ERROR_SETUP_PENDING));
    EXPECT_FALSE(key_exists(kInstallerKey));
    EXPECT_FALSE(exists(kPlacedFile));
    EXPECT_FALSE(exists("C:\\windows\\system32\\setup\\corvane"));

    record_installation(1);
    DeleteFileA("C:\\windows\\cvwdrvsetup.log");
    EXPECT_EQ(install(), failure(QUORDS_ERROR_SETUP_PENDING));
    expect_old_installation(1);
    const std::string refusal = setup_log();
    EXPECT_THAT(refusal, HasSubstr("quordinst 0 ver 7.103//7.103 started"));
    EXPECT_THAT(refusal, HasSubstr("Install returned 1 22"));
    EXPECT_THAT(refusal, Not(HasSubstr("Start prforming UnInstallation")));

    DeleteFileA("C:\\windows\\cvwdrvsetup.log");
    EXPECT_EQ(install(QUORDS_FLAG_IGNORE_PENDING_SETUP), kSuccess);
    const std::string log = setup_log();
    const std::string ignored = "Ignore other running windows setups";
    EXPECT_EQ(log.find(ignored), log.rfind(ignored));
    EXPECT_NE(log.find(ignored), std::string::npos);
}

// Windows may begin or end installing devices while an install runs. The install goes by its first
// answer, so that it never refuses once it has removed the installation that it replaces.
TEST_F(Update, PendingWindowsSetupIsAskedAboutOnce) {
    for (const DWORD first : {DWORD{WAIT_OBJECT_0}, DWORD{WAIT_TIMEOUT}}) {
        start_over();
        record_installation(1);
        int asked = 0;
        const REPLACED(CMP_WaitNoPendingInstallEvents) changing{
            [&](DWORD) { return asked++ == 0 ? first : WAIT_OBJECT_0 + WAIT_TIMEOUT - first; }};
        if (first == WAIT_OBJECT_0) {
            EXPECT_EQ(install(), kSuccess);
            EXPECT_EQ(install_count(), 2U);
        } else {
            EXPECT_EQ(install(), failure(QUORDS_ERROR_SETUP_PENDING));
            expect_old_installation(1);
        }
        EXPECT_EQ(asked, 1);
    }
}

TEST_F(Update, RemovalThatDoesNotSimplySucceedKeepsTheCount) {
    {
        SCOPED_TRACE("files left");
        record_installation(3);
        const kvl::Handle lock = lock_file(kPlacedFile);
        EXPECT_EQ(install(), failure(QUORDS_ERROR_FILES_IN_USE));
        EXPECT_EQ(last_windows_error(), 0U);
        expect_old_installation(3);
    }
    {
        SCOPED_TRACE("a restart that the removal asks for");
        DeviceTree tree;
        tree.add({.busy = true}, InfText{});
        start_over(kPlaceLine, kRemoveLine + std::string("16374,,4,USB\\Vid_0529&Pid_0001,,2\n"));
        ASSERT_EQ(install(), kSuccess);
        EXPECT_EQ(install(), failure(QUORDS_ERROR_FILES_IN_USE));
        EXPECT_EQ(install_count(), 1U);
    }
    SCOPED_TRACE("the old package");
    start_over();
    record_installation(3);
    set_dword(kBrenmothParameters, "Old", 1);
    EXPECT_EQ(install(QUORDS_FLAG_FORCE_REMOVE),
              (Outcome{QUORDS_STATUS_PREVIOUS_INSTALLATION, QUORDS_ERROR_PREVIOUS_INSTALLATION}));
    expect_old_installation(3);
}

// The install takes the service or the key over, and puts back the count.
TEST_F(Update, RemovalThatLeavesOnlyAKeyGoesOn) {
    constexpr char kBlacklist[] = "Software\\Halvenor Mardoven\\Mardoven VQD\\raid\\blacklist";
    record_installation(3);
    set_string(kBlacklist, "disk", "");
    const REPLACED(RegDeleteKeyA) refused{[&](HKEY parent, const char* subkey) -> LSTATUS {
        return std::string_view(subkey).ends_with("blacklist") ? ERROR_ACCESS_DENIED
                                                               : RegDeleteKeyA(parent, subkey);
    }};
    EXPECT_EQ(install(), kSuccess);
    EXPECT_EQ(read_file(kPlacedFile), "new");
    EXPECT_EQ(install_count(), 4U);
    EXPECT_TRUE(key_exists(kBlacklist));
}

// A setup program may die at any step of an update. Whenever it does, the count that other setup
// programs rely on is in the installer key, until the install adds itself to it.
TEST_F(Update, CountIsInTheKeyAtEveryStep) {
    record_installation(3);
    int looks = 0;
    int missing = 0;
    {
        const REPLACED(RegOpenKeyExA) watched{[&](auto... arguments) {
            ++looks;
            missing += get_dword(kInstallerKey, "InstCount").has_value() ? 0 : 1;
            return RegOpenKeyExA(arguments...);
        }};
        EXPECT_EQ(install(), kSuccess);
    }
    EXPECT_GT(looks, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(install_count(), 4U);
}

// Windows does not stop a service while a service that needs it runs, and a restart would start
// both again on the old files. The update changes nothing then, and names both; a service of ours
// that needs another of ours stops nothing.
TEST_F(Update, ServiceOfAnotherThatNeedsOursStopsItBeforeTheRemoval) {
    FakeServices services;
    services.add("brenmoth", {.state = SERVICE_RUNNING});
    services.add("needed", {.state = SERVICE_RUNNING});
    services.add("helper", {.state = SERVICE_RUNNING, .dependencies = {"Needed"}});
    services.add("user", {.state = SERVICE_RUNNING, .dependencies = {"needed"}});
    start_over(kPlaceLine, "16374,,2,,helper,2\n16374,,2,,needed,2\n");
    record_installation(3);

    EXPECT_EQ(install(), failure(QUORDS_ERROR_STOP_SERVICE));
    EXPECT_THAT(last_message(), HasSubstr("needed (needed by the running service user)"));
    EXPECT_EQ(last_windows_error(), DWORD{ERROR_DEPENDENT_SERVICES_RUNNING});
    expect_old_installation(3);
    EXPECT_EQ(get_string(kInstallerKey, "Version"), "7.100.1.1");
    EXPECT_THAT(services.requests, IsEmpty());
    EXPECT_THAT(setup_log(), Not(HasSubstr("Start Install drivers")));

    services["user"].state = SERVICE_STOPPED;
    EXPECT_EQ(install(), kSuccess);
    EXPECT_EQ(read_file(kPlacedFile), "new");
    EXPECT_EQ(install_count(), 4U);
    EXPECT_FALSE(services.has("needed"));
    EXPECT_FALSE(services.has("helper"));
}

// A service of ours that stopped by itself takes no stop request, so another's service that still
// runs on it stands in the way of nothing.
TEST_F(Update, ServiceOfAnotherThatNeedsOneOfOursThatStoppedIsNoObstacle) {
    FakeServices services;
    services.add("brenmoth", {.state = SERVICE_RUNNING});
    services.add("needed", {});
    services.add("user", {.state = SERVICE_RUNNING, .dependencies = {"needed"}});
    start_over(kPlaceLine, "16374,,2,,needed,2\n");
    record_installation(3);

    EXPECT_EQ(install(), kSuccess);
    EXPECT_EQ(read_file(kPlacedFile), "new");
    EXPECT_EQ(install_count(), 4U);
    EXPECT_FALSE(services.has("needed"));
}

// The request outlives the call, but that removal did not ask for it.
TEST_F(Update, RestartThatAnEarlierCallAskedForDoesNotStopIt) {
    start_over(kPlaceLine + std::string(kRestartLine));
    ASSERT_EQ(install(), kRestartNeeded);
    for (const DWORD count : {2U, 3U}) {
        EXPECT_EQ(install(), kRestartNeeded);
        EXPECT_TRUE(exists(kPlacedFile));
        EXPECT_EQ(install_count(), count);
    }
}

TEST_F(Update, OnWindows98ItFinishesAfterTheRestart) {
    const FakeWindows old(kWindows98);
    record_installation(2);
    EXPECT_EQ(install(), failure(QUORDS_ERROR_FILES_IN_USE));
    EXPECT_EQ(install(), kSuccess);
    EXPECT_EQ(install_count(), 3U);
}

TEST_F(Update, ClientsAreInTheWayUnlessTheFlagEndsThem) {
    const struct {
        Outcome (*call)(uint32_t);
        bool installed;
    } cases[] = {{install, false}, {install, true}, {uninstall, true}};
    for (const auto& [call, installed] : cases) {
        start_over();
        if (installed) {
            record_installation(1);
        }
        const Client client;
        const PerformanceData names({{client.id(), L"user"}});
        EXPECT_EQ(call(0), failure(QUORDS_ERROR_FILES_IN_USE));
        EXPECT_EQ(client.exit_code(), STILL_ACTIVE);
        EXPECT_EQ(install_count(), installed ? 1U : 0U);

        EXPECT_EQ(call(QUORDS_FLAG_END_CLIENTS), kSuccess);
        EXPECT_NE(client.exit_code(), STILL_ACTIVE);
        EXPECT_THAT(setup_log(), HasSubstr(" ID " + std::to_string(client.id())));
    }
}

// Without the Brenmoth driver, whose restart would take most of the time.
TEST_F(Update, SurvivesEachAllocationThatFails) {
    start_over(kPlaceLine, "16368,,2,,brenmoth,2\n");
    ASSERT_EQ(uninstall(), kSuccess);
    start_over();
    int countdown = -1;
    int markers_left = 0;
    const REPLACED(LocalAlloc) heap{[&](UINT flags, SIZE_T size) {
        return countdown-- == 0 ? (SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr)
                                : LocalAlloc(flags, size);
    }};
    for (int n = 0; countdown < 0 && !HasFailure(); ++n) {
        SCOPED_TRACE(n);
        delete_key(kInstallerKey);
        record_installation(3);
        const std::size_t logged = setup_log().size();
        countdown = n;
        const Outcome outcome = install();

        const bool succeeded = outcome.status == QUORDS_STATUS_SUCCESS;
        EXPECT_TRUE(succeeded || outcome == failure(QUORDS_ERROR_OUT_OF_MEMORY)) << outcome;
        EXPECT_TRUE(!succeeded || read_file(kPlacedFile) == "new");
        EXPECT_EQ(install_count(), succeeded ? 4U : 3U);
        // Only install lines that broke off leave their marker, for other programs.
        const std::string log = setup_log().substr(logged);
        const bool broke_off = log.find("Start Install drivers") != std::string::npos &&
                               log.find("end actual install") == std::string::npos;
        const std::optional<std::string> marker = get_string(kInstallerKey, "InstInRun");
        EXPECT_TRUE(!marker || (broke_off && *marker == "1"));
        markers_left += marker ? 1 : 0;
        EXPECT_THAT(names_in(temp_folder()), IsEmpty());
        EXPECT_FALSE(mutex_exists());
    }
    EXPECT_GT(markers_left, 0);
}

}  // namespace
}  // namespace test
