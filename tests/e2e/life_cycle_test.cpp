// Installing, updating and removing the sample package, with its real drivers and service.

#include <array>

#include "tests/e2e/fixture.h"

namespace test {
namespace {

using testing::IsEmpty;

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

    ASSERT_EQ(install(), kSuccess);

    expect_services(SERVICE_RUNNING);
    expect_files_of(payload_file(""));
    EXPECT_EQ(running_brenmoth_version(), kBrenmothVersion);
    EXPECT_EQ(running_vantry_version(), kVantryVersion);
    EXPECT_EQ(install_count(), 1U);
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
