// Fails one call of an install or an uninstall at a time, and looks at what is left.

#include <array>
#include <cstdio>
#include <functional>

#include "tests/e2e/reliability/reliability.h"
#include "tests/e2e/reliability/watched_calls.h"

namespace test {
namespace {

class FaultSweep : public Reliability, public testing::WithParamInterface<CallKind> {
protected:
    struct Run {
        Outcome outcome{};
        int calls = 0;
        const char* failed_function = "nothing";
    };

    // Each run is a setup program of its own, with a freshly loaded DLL.
    Run run(Outcome (*call)(uint32_t), int failing_call = 0) {
        load_dll(built_package("sample"));
        Run run;
        const WatchedCalls watched(GetParam(), [&](const char* function) {
            const bool fails = stage.is_dll_working() && ++run.calls == failing_call;
            run.failed_function = fails ? function : run.failed_function;
            return fails;
        });
        run.outcome = stage.run(call);
        settle_stand_ins();
        return run;
    }

    // `arrange` brings the machine to where `call` starts from, and `check` judges the outcome.
    void sweep(Outcome (*call)(uint32_t), const std::function<void()>& arrange,
               const std::function<void(Outcome)>& check) {
        arrange();
        const Run faultless = run(call);
        ASSERT_EQ(faultless.outcome, kSuccess);
        ASSERT_GT(faultless.calls, 0);
        std::printf("A run without a fault makes %d such calls.\n", faultless.calls);
        for (const int failing_call : calls_to_try(faultless.calls)) {
            arrange();
            DeleteFileA("C:\\windows\\cvwdrvsetup.log");
            const Run faulty = run(call, failing_call);
            SCOPED_TRACE(testing::Message()
                         << "call " << failing_call << " of " << faultless.calls << ", "
                         << faulty.failed_function << ": " << faulty.outcome);
            expect_nothing_held();
            check(faulty.outcome);
            ASSERT_FALSE(HasFailure());
        }
    }

    void remove_everything() {
        ASSERT_EQ(run([](uint32_t) { return uninstall(QUORDS_FLAG_IGNORE_COUNT); }).outcome,
                  kSuccess);
        expect_removed();
    }

    // A success has put everything in place. Anything else, a restart that the last step asks for
    // included, must say why and leave a state from which the install can be repeated.
    void check_install(Outcome outcome) {
        if (outcome.status == QUORDS_STATUS_SUCCESS) {
            EXPECT_EQ(outcome.error, QUORDS_ERROR_NONE);
            expect_installed();
            return;
        }
        EXPECT_NE(outcome.error, QUORDS_ERROR_NONE);
        EXPECT_EQ(run(install).outcome, kSuccess) << "the retry";
        expect_installed();
    }
};

TEST_P(FaultSweep, Install) {
    sweep(
        install, [this] { remove_everything(); },
        [this](Outcome outcome) { check_install(outcome); });
}

TEST_P(FaultSweep, Update) {
    const auto install_older = [this] {
        remove_everything();
        load_dll(built_package("older"));
        ASSERT_EQ(stage.run(install), kSuccess);
    };
    sweep(install, install_older, [this](Outcome outcome) { check_install(outcome); });
}

// The steps of an uninstall are best effort, but its outcome tells what they left: nothing when it
// answers success, and each thing that stayed when it answers that files were left.
TEST_P(FaultSweep, Uninstall) {
    const auto check = [this](Outcome outcome) {
        EXPECT_EQ(outcome.status == QUORDS_STATUS_SUCCESS, outcome.error == QUORDS_ERROR_NONE);
        if (outcome.status == QUORDS_STATUS_SUCCESS) {
            expect_removed();
        } else if (outcome.status == QUORDS_STATUS_FILES_LEFT) {
            expect_named_what_stayed(last_message());
        }
        EXPECT_EQ(run(uninstall).outcome, kSuccess) << "the retry";
        expect_removed();
    };
    sweep(
        uninstall, [this] { ASSERT_EQ(run(install).outcome, kSuccess); }, check);
}

std::string name_of(const testing::TestParamInfo<CallKind>& kind) {
    constexpr std::array kNames{"File", "Registry", "Service", "Memory"};
    return kNames[static_cast<std::size_t>(kind.param)];
}

INSTANTIATE_TEST_SUITE_P(, FaultSweep,
                         testing::Values(CallKind::File, CallKind::Registry, CallKind::Service,
                                         CallKind::Memory),
                         name_of);

}  // namespace
}  // namespace test
