// Installing, updating and removing the sample package, with its real drivers and service.

#include <array>

#include "tests/e2e/fixture.h"

namespace test {
namespace {

using testing::IsEmpty;
using testing::Not;

// From the driver that is loaded, not from its file.
DWORD running_brenmoth_version() {
    std::array<WORD, 3> block{};
    ask_driver("\\\\.\\Tolvanix", 0x9C402450, block.data(), sizeof(block));
    return block[2];
}

DWORD running_vantry_version() {
    std::array<DWORD, 4> version{};
    ask_driver("\\\\.\\CvwVantry", 0x857A005B, version.data(), sizeof(version));
    return version[0] << 8 | version[1];
}

void install_older_release() {
    load_dll(built_package("older"));
    ASSERT_EQ(install(), kSuccess);
    set_string(kInstallerKey, "Version", "7.102.1.1");
    load_dll(built_package("sample"));
}

constexpr Outcome kRestart{QUORDS_STATUS_REBOOT_REQUIRED, QUORDS_ERROR_REBOOT_REQUIRED};

// Over the older release, whose vantry driver does not stop when asked: the install puts all else
// in place and asks for a restart. The request holds for the rest of the process.
void update_while_vantry_does_not_stop() {
    install_older_release();
    delete_key(kInstallerKey);
    const RefusedStop stuck("cvwvantry", ERROR_SERVICE_REQUEST_TIMEOUT);
    ASSERT_EQ(install(), kRestart);
    ASSERT_EQ(running_vantry_version(), kVantryVersion - 1);
}

using LifeCycle = EndToEnd;

TEST_F(LifeCycle, FirstInstallLeavesEverythingRunning) {
    const auto temp_files = names_in(temp_folder());

    ASSERT_EQ(install(), kSuccess);

    expect_services(SERVICE_RUNNING);
    expect_files_of(payload_file(""));
    EXPECT_TRUE(exists(installed_file("templates\\en.alp")));
    EXPECT_EQ(running_brenmoth_version(), kBrenmothVersion);
    EXPECT_EQ(running_vantry_version(), kVantryVersion);

    EXPECT_EQ(install_count(), 1U);
    EXPECT_EQ(get_string(kInstallerKey, "Version"), kFullVersionText);
    EXPECT_EQ(get_string(kInstallerKey, "InstInRun"), std::nullopt);
    const std::string services = "System\\CurrentControlSet\\Services\\";
    EXPECT_EQ(get_dword(services + "brenmoth\\Parameters", "ZidoSpecial"), 2U);
    EXPECT_EQ(get_string(services + "riviv\\Instances\\riviv Instance", "Altitude"), "145900");

    EXPECT_FALSE(exists("C:\\windows\\system32\\setup\\corvane"));
    EXPECT_EQ(names_in(temp_folder()), temp_files);
}

// Links to other folders in place of the licence manager's templates and of the drivers' staging
// folder: the install still works, and what lies behind them stays.
TEST_F(LifeCycle, InstallDeletesNothingBehindAFolderLink) {
    const std::array<std::pair<std::string, std::string>, 2> links{{
        {installed_file("templates"), "C:\\theirs\\templates\\keep.id"},
        {"C:\\windows\\system32\\setup\\corvane\\quorzk", "C:\\theirs\\quorzk\\keep.txt"},
    }};
    for (const auto& [link, kept] : links) {
        write_file(kept, "theirs");
        make_folder_link(link, kept.substr(0, kept.rfind('\\')));
    }

    ASSERT_EQ(install(), kSuccess);

    expect_services(SERVICE_RUNNING);
    for (const auto& [link, kept] : links) {
        EXPECT_EQ(read_file(kept), "theirs") << link;
    }
}

TEST_F(LifeCycle, UpdateReplacesWhatRuns) {
    install_older_release();
    expect_files_of(built_file("packages\\older\\payload\\"));
    ASSERT_EQ(running_brenmoth_version(), kBrenmothVersion - 1);
    ASSERT_EQ(running_vantry_version(), kVantryVersion - 1);
    write_file(installed_file("quorlm.ini"), "the user's settings");

    ASSERT_EQ(install(), kSuccess);

    expect_services(SERVICE_RUNNING);
    expect_files_of(payload_file(""));
    EXPECT_EQ(running_brenmoth_version(), kBrenmothVersion);
    EXPECT_EQ(running_vantry_version(), kVantryVersion);
    EXPECT_EQ(install_count(), 2U);
    EXPECT_EQ(get_string(kInstallerKey, "Version"), kFullVersionText);
    EXPECT_EQ(read_file(installed_file("quorlm.ini")), "the user's settings");
}

// No uninstall runs first, so the install's own steps meet the running drivers.
TEST_F(LifeCycle, InstallReplacesOlderDriversThatNoRecordMentions) {
    install_older_release();
    delete_key(kInstallerKey);
    constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    // As a disc or a user may leave them.
    for (const char* binary : kBinaries) {
        ASSERT_TRUE(SetFileAttributesA(installed_file(binary).c_str(), kInTheWay)) << binary;
    }

    ASSERT_EQ(install(), kSuccess);

    expect_services(SERVICE_RUNNING);
    expect_files_of(payload_file(""));
    EXPECT_EQ(running_brenmoth_version(), kBrenmothVersion);
    EXPECT_EQ(running_vantry_version(), kVantryVersion);
    EXPECT_EQ(install_count(), 1U);
    for (const char* binary : kBinaries) {
        EXPECT_EQ(GetFileAttributesA(installed_file(binary).c_str()) & kInTheWay, 0U) << binary;
    }
}

// Each update removes what the one before put in place: only a restart that it asked for itself may
// stop it from putting the package back.
TEST_F(LifeCycle, RestartThatAnEarlierCallAskedForLetsLaterUpdatesThrough) {
    update_while_vantry_does_not_stop();

    for (const DWORD count : {2U, 3U}) {
        EXPECT_EQ(install(), kRestart);
        expect_services(SERVICE_RUNNING);
        expect_files_of(payload_file(""));
        EXPECT_EQ(install_count(), count);
    }
    EXPECT_EQ(running_vantry_version(), kVantryVersion);
}

TEST_F(LifeCycle, RestartThatAnEarlierCallAskedForForgivesNoDriverThatFails) {
    update_while_vantry_does_not_stop();
    delete_key(kInstallerKey);
    const kvl::Handle lock = lock_file(installed_file("cvwvantry.sys"));

    EXPECT_EQ(install(), failure(QUORDS_ERROR_FILE_PROCESSING));
    EXPECT_THAT(last_message(), testing::HasSubstr("cvwvantry.sys"));
    EXPECT_EQ(get_string(kInstallerKey, "Version"), std::nullopt);
    EXPECT_EQ(install_count(), 0U);
}

TEST_F(LifeCycle, RestartThatAnEarlierCallAskedForStartsNoDriverThatFailsToStart) {
    update_while_vantry_does_not_stop();
    delete_key(kInstallerKey);
    const HandleOf vantry("cvwvantry");
    const REPLACED(StartServiceA) start{[&](SC_HANDLE service, auto... rest) {
        if (vantry.is(service)) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        return StartServiceA(service, rest...);
    }};

    EXPECT_EQ(install(), failure(QUORDS_ERROR_SERVICE_START_STEP));
    EXPECT_THAT(last_message(), testing::HasSubstr("cvwvantry"));
}

// Windows does not stop a driver while a service that depends on it runs, and a restart would
// start both again on the old file.
TEST_F(LifeCycle, DriverThatARunningServiceNeedsIsNeitherReplacedNorRemoved) {
    install_older_release();
    delete_key(kInstallerKey);
    const RefusedStop needed("brenmoth", ERROR_DEPENDENT_SERVICES_RUNNING);

    EXPECT_EQ(install(), failure(QUORDS_ERROR_STOP_SERVICE));
    EXPECT_THAT(last_message(), testing::HasSubstr("brenmoth"));
    EXPECT_EQ(running_brenmoth_version(), kBrenmothVersion - 1);
    EXPECT_EQ(install_count(), 0U);

    EXPECT_EQ(uninstall(), (Outcome{QUORDS_STATUS_FILES_LEFT, QUORDS_ERROR_FILES_LEFT}));
    EXPECT_THAT(last_message(), testing::HasSubstr("service brenmoth\n"));
    EXPECT_EQ(service_state("brenmoth"), DWORD{SERVICE_RUNNING});
}

// Windows gives a display name to one service only. The licence manager then shows its own name,
// and is set up as it would be with its display name. Wine's QueryServiceConfig leaves out the
// dependencies, so they are read where the service manager keeps them.
TEST_F(LifeCycle, LicenceManagerWhoseDisplayNameAnotherServiceHoldsIsInstalledAndUpdated) {
    constexpr char kDisplayName[] = "Mardoven VQD License Manager";
    const std::string services = "System\\CurrentControlSet\\Services\\";
    const SC_HANDLE other =
        CreateServiceA(service_manager(), "other", kDisplayName, SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                       "C:\\windows\\other.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr) << GetLastError();
    CloseServiceHandle(other);

    for (const DWORD count : {1U, 2U}) {
        ASSERT_EQ(install(), kSuccess) << count;
        expect_services(SERVICE_RUNNING);
        EXPECT_EQ(get_dword(services + "quorlms", "Start"), DWORD{SERVICE_AUTO_START});
        EXPECT_EQ(get_value(services + "quorlms", "DependOnService", REG_MULTI_SZ),
                  std::string("Tcpip\0\0", 7));
        EXPECT_EQ(install_count(), count);
    }
    EXPECT_EQ(get_string(services + "other", "DisplayName"), kDisplayName);
}

TEST_F(LifeCycle, OnlyTheLastUninstallRemovesAndItRestoresTheMachine) {
    const Snapshot clean;
    ASSERT_EQ(install(), kSuccess);
    ASSERT_EQ(install(), kSuccess);
    EXPECT_EQ(install_count(), 2U);
    const Snapshot installed;

    ASSERT_EQ(uninstall(), kSuccess);
    EXPECT_EQ(install_count(), 1U);
    EXPECT_THAT(
        installed.changes(),
        testing::ElementsAre("~ hklm\\software\\corvane works\\quor\\driver\\installer:instcount"));

    ASSERT_EQ(uninstall(), kSuccess);
    expect_services(kNoService);
    EXPECT_THAT(clean.changes(), IsEmpty());
}

TEST_F(LifeCycle, NewerInstallationIsOnlyCounted) {
    ASSERT_EQ(install(), kSuccess);
    set_string(kInstallerKey, "Version", "7.104.1.1");
    load_dll(built_package("older"));
    const Snapshot before;

    EXPECT_EQ(install(), kSuccess);
    EXPECT_EQ(install(QUORDS_FLAG_DO_NOT_COUNT), kSuccess);

    EXPECT_EQ(install_count(), 2U);
    EXPECT_THAT(
        before.changes(),
        testing::ElementsAre("~ hklm\\software\\corvane works\\quor\\driver\\installer:instcount"));
}

TEST_F(LifeCycle, PlainUserIsRefusedWithNothingChanged) {
    const auto expect_refusal = [] {
        const Snapshot before;
        {
            const PlainUser user;
            EXPECT_EQ(install(), failure(QUORDS_ERROR_NOT_ADMINISTRATOR));
            EXPECT_EQ(uninstall(), failure(QUORDS_ERROR_NOT_ADMINISTRATOR));
        }
        EXPECT_THAT(before.changes(), IsEmpty());
    };
    expect_refusal();
    ASSERT_EQ(install(), kSuccess);
    expect_refusal();
}

TEST_F(LifeCycle, UninstallNamesTheLockedFileAndRemovesTheRest) {
    ASSERT_EQ(install(), kSuccess);
    const kvl::Handle lock = lock_file(installed_file("quorlmv.exe"));

    EXPECT_EQ(uninstall(), (Outcome{QUORDS_STATUS_FILES_LEFT, QUORDS_ERROR_FILES_LEFT}));

    const std::string message = last_message();
    for (const std::string name : kBinaries) {
        const bool locked = name == "quorlmv.exe";
        EXPECT_EQ(exists(installed_file(name)), locked) << name;
        EXPECT_EQ(message.find(name) != std::string::npos, locked) << name << " in " << message;
    }
    expect_services(kNoService);
    EXPECT_FALSE(key_exists(kInstallerKey));
}

// Without the Brenmoth driver, the last step of an install cannot set its parameter. That step does
// not count, so only the log tells of it, and the success leaves a blank record. An export that
// only looks, or sets a value without such a step, leaves the record of the call before it.
TEST_F(LifeCycle, SuccessLeavesNoErrorBehindOfAStepThatDoesNotCount) {
    Payload payload;
    payload["0pdc.txt"] = "16368,0,en.alp,en.alp,system32,,0,,,,,1,\r\n";
    payload["udt.txt"] = "16368,system32\\en.alp,1,,,2\r\n";
    load_dll(write_package(payload));
    constexpr Outcome kKept{QUORDS_STATUS_SUCCESS, QUORDS_ERROR_UNKNOWN_PARAMETER};
    constexpr ErrorWords kBlank{};

    EXPECT_EQ(outcome_of(quords_SetParameter(0)), failure(QUORDS_ERROR_UNKNOWN_PARAMETER));
    uint64_t sessions = 0;
    EXPECT_EQ(outcome_of(quords_GetRazSessions(nullptr, &sessions)), kKept) << "nothing installed";
    uint32_t lockers = 0;
    EXPECT_EQ(outcome_of(quords_GetLockingProcessList(nullptr, &lockers)), kKept);
    // The log that this opens stays open.
    EXPECT_EQ(outcome_of(quords_SetUsbTimeout(0, 1000)), kKept);

    EXPECT_EQ(install(), kSuccess);
    EXPECT_EQ(error_words(), kBlank);
    EXPECT_THAT(setup_log(), testing::HasSubstr("Services\\Brenmoth registry Key"));
    EXPECT_EQ(uninstall(), kSuccess);
    EXPECT_EQ(error_words(), kBlank);
    EXPECT_THAT(setup_log(), Not(testing::HasSubstr("Operation successfully completed.")));
}

TEST_F(LifeCycle, UninstallNamesTheServicesAndKeysThatStayed) {
    constexpr Outcome kLeft{QUORDS_STATUS_FILES_LEFT, QUORDS_ERROR_FILES_LEFT};
    ASSERT_EQ(install(), kSuccess);
    {
        const REPLACED(DeleteService) refused{failing(FALSE, ERROR_ACCESS_DENIED)};
        EXPECT_EQ(uninstall(), kLeft);
    }
    for (const std::string name : kServices) {
        EXPECT_THAT(last_message(), testing::HasSubstr("service " + name + "\n"));
    }
    EXPECT_EQ(uninstall(), kSuccess);
    expect_services(kNoService);

    ASSERT_EQ(install(), kSuccess);
    {
        const REPLACED(RegDeleteKeyA) refused{returning(LSTATUS{ERROR_ACCESS_DENIED})};
        EXPECT_EQ(uninstall(), kLeft);
    }
    for (const std::string key : kRecordKeys) {
        EXPECT_TRUE(key_exists(key)) << key;
        EXPECT_THAT(last_message(), testing::HasSubstr("key HKLM\\" + key + "\n"));
    }
    EXPECT_EQ(uninstall(), kSuccess);
    for (const std::string key : kRecordKeys) {
        EXPECT_FALSE(key_exists(key)) << key;
    }
}

TEST_F(LifeCycle, SignedPackageInstallsAndUninstalls) {
    ASSERT_FALSE(read_file(built_package("signed")).ends_with("cvwp"));
    load_dll(built_package("signed"));

    ASSERT_EQ(install(), kSuccess);
    expect_services(SERVICE_RUNNING);
    ASSERT_EQ(uninstall(), kSuccess);
    expect_services(kNoService);
}

}  // namespace
}  // namespace test
