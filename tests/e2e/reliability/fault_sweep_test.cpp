// Fails one call of an install or an uninstall at a time, and looks at what is left.

#include <regstr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "tests/e2e/reliability/reliability.h"
#include "tests/e2e/reliability/watched_calls.h"
#include "tests/support/device_tree.h"

namespace test {
namespace {

// The C++ run-time inside the DLL takes a thread-local storage slot the first time that it throws,
// here when an allocation fails, and keeps it when the DLL is unloaded. A process has 1088 slots,
// and a sweep loads the DLL anew for each of its runs, a thousand and more: so it gives back
// between two runs what the unloaded DLL kept.
class KeptTlsSlots {
public:
    // Frees each slot that was free at the last call and is taken now. Call it while no DLL is
    // loaded.
    void reclaim() {
        const std::vector<DWORD> free_now = free_slots();
        for (const DWORD slot : free_) {
            if (!std::ranges::binary_search(free_now, slot)) {
                TlsFree(slot);
            }
        }
        free_ = free_slots();
    }

private:
    // In ascending order, since a slot is handed out lowest first.
    static std::vector<DWORD> free_slots() {
        std::vector<DWORD> slots;
        for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) {
            slots.push_back(slot);
        }
        for (const DWORD slot : slots) {
            TlsFree(slot);
        }
        return slots;
    }

    std::vector<DWORD> free_;
};

class FaultSweep : public Reliability, public testing::WithParamInterface<CallKind> {
protected:
    // Plug and Play calls fail on a machine that acts as Windows does: Wine's mostly succeed
    // without doing anything. It has a hub with another vendor's driver to rescan.
    void SetUp() override {
        Reliability::SetUp();
        if (GetParam() == CallKind::PlugAndPlay) {
            tree.emplace().add({.hardware_ids = {"USB\\ROOT_HUB"}}, foreign_inf("USB\\ROOT_HUB"));
        }
    }

    struct Run {
        Outcome outcome{};
        int calls = 0;
        const char* failed_function = "nothing";
    };

    // Each run is a setup program of its own, with a freshly loaded DLL.
    Run run(Outcome (*call)(uint32_t), int failing_call = 0) {
        unload_dll();
        kept_slots_.reclaim();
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

    // A key that was unplugged when an older driver of ours was installed for it: the install
    // stages the package and prepares the key for it, and the uninstall removes the key too.
    void unplug_key_with_older_driver() {
        if (tree) {
            tree->add({.present = false}, {.version = "4.20.0.0"});
        }
    }

    [[nodiscard]] std::vector<std::string> our_packages() const {
        std::vector<std::string> names = staged_packages();
        std::erase_if(names, [](const std::string& name) {
            return catalog_of(kInfFolder + name) != "cvwusb.cat";
        });
        return names;
    }

    [[nodiscard]] std::vector<const FakeDevice*> known_keys() const {
        std::vector<const FakeDevice*> keys;
        for (const FakeDevice& device : tree->devices) {
            if (device.known && device.hardware_ids.back() == "USB\\VID_0529&PID_0001") {
                keys.push_back(&device);
            }
        }
        return keys;
    }

    // The package is in the store, on record, and each key that is not plugged in takes it when
    // it returns.
    void expect_package_installed() {
        if (!tree) {
            return;
        }
        const std::optional<std::string> recorded = get_string(kInstallerKey, "cvwusb.inf");
        ASSERT_TRUE(recorded.has_value());
        EXPECT_EQ(read_file(*recorded), read_file(payload_file("cvwusb.inf")));
        for (const FakeDevice* key : known_keys()) {
            EXPECT_EQ(key->config_flags.value_or(0) & CONFIGFLAG_REINSTALL,
                      DWORD{CONFIGFLAG_REINSTALL});
        }
    }

    void expect_package_removed() {
        if (tree) {
            EXPECT_THAT(our_packages(), testing::IsEmpty());
            EXPECT_THAT(known_keys(), testing::IsEmpty());
        }
    }

    void expect_package_named_if_it_stayed(const std::string& message) {
        if (!tree) {
            return;
        }
        for (const std::string& name : our_packages()) {
            EXPECT_THAT(message, testing::HasSubstr("driver package " + name));
        }
        if (!known_keys().empty()) {
            EXPECT_THAT(message, testing::HasSubstr("devices USB\\Vid_0529&Pid_0001"));
        }
    }

    // A success has put everything in place. Anything else, a restart that the last step asks for
    // included, must say why and leave a state from which the install can be repeated.
    void check_install(Outcome outcome) {
        if (outcome.status == QUORDS_STATUS_SUCCESS) {
            EXPECT_EQ(outcome.error, QUORDS_ERROR_NONE);
            expect_installed();
            expect_package_installed();
            return;
        }
        EXPECT_NE(outcome.error, QUORDS_ERROR_NONE);
        EXPECT_EQ(run(install).outcome, kSuccess) << "the retry";
        expect_installed();
        expect_package_installed();
    }

    std::optional<DeviceTree> tree;

private:
    KeptTlsSlots kept_slots_;
};

TEST_P(FaultSweep, Install) {
    const auto arrange = [this] {
        remove_everything();
        unplug_key_with_older_driver();
    };
    sweep(install, arrange, [this](Outcome outcome) { check_install(outcome); });
}

TEST_P(FaultSweep, Update) {
    const auto install_older = [this] {
        remove_everything();
        unplug_key_with_older_driver();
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
            expect_package_removed();
        } else if (outcome.status == QUORDS_STATUS_FILES_LEFT) {
            expect_named_what_stayed(last_message());
            expect_package_named_if_it_stayed(last_message());
        }
        EXPECT_EQ(run(uninstall).outcome, kSuccess) << "the retry";
        expect_removed();
        expect_package_removed();
    };
    const auto arrange = [this] {
        unplug_key_with_older_driver();
        ASSERT_EQ(run(install).outcome, kSuccess);
    };
    sweep(uninstall, arrange, check);
}

std::string name_of(const testing::TestParamInfo<CallKind>& kind) {
    constexpr std::array kNames{"File", "Registry", "Service", "Memory", "PlugAndPlay"};
    return kNames[static_cast<std::size_t>(kind.param)];
}

INSTANTIATE_TEST_SUITE_P(, FaultSweep,
                         testing::Values(CallKind::File, CallKind::Registry, CallKind::Service,
                                         CallKind::Memory, CallKind::PlugAndPlay),
                         name_of);

}  // namespace
}  // namespace test
