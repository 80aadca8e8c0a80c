#include <cfgmgr32.h>

#include <cstring>

#include "cvwcommon/product.h"
#include "tests/installer/small_package.h"
#include "tests/support/device_tree.h"

namespace test {
namespace {

using quords::kFullVersionText;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr char kStaging[] = "C:\\windows\\system32\\setup\\corvane";
constexpr char kStageLine[] = "16374,0,file,file,system32\\setup\\corvane\\quorzk,,0,,,,,1,\n";

// Asks for a rescan when Windows knows no such key, and for a re-plug when it knows an absent one.
constexpr char kKeyLine[] = "16374,0,,key.inf,out,,5,USB\\Vid_0529&Pid_0001,,,,1,\n";
constexpr char kOtherKeyLine[] = "16374,0,,key.inf,out,,5,USB\\Vid_0529&Pid_0003,,,,1,\n";

constexpr Outcome kReplug{QUORDS_STATUS_REPLUG_KEY, QUORDS_ERROR_REPLUG_KEY};

void expect_nothing_recorded() {
    EXPECT_EQ(install_count(), 0U);
    EXPECT_EQ(get_string(kInstallerKey, "Version"), std::nullopt);
    EXPECT_EQ(get_string(kInstallerKey, "InstInRun"), std::nullopt);
}

using InstallEngine = SmallPackage;

TEST_F(InstallEngine, RecordsTheInstallationAndCleansUp) {
    start_over(kStageLine);
    write_file(installed_file("templates\\stale.id"), "");
    std::optional<std::string> marker;
    const REPLACED(CreateProcessA) meanwhile{[&](auto... arguments) {
        marker = get_string(kInstallerKey, "InstInRun");
        return CreateProcessA(arguments...);
    }};
    std::vector<DWORD> version_sizes;
    const REPLACED(RegSetValueExA) written{
        [&](HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
            if (std::string_view(name) == "Version") {
                version_sizes.push_back(size);
            }
            return RegSetValueExA(key, name, reserved, type, data, size);
        }};

    ASSERT_EQ(install(QUORDS_FLAG_PUBLIC_FIREWALL), kSuccess);

    for (const char* key : {kInstallerKey, kInstallerKey32}) {
        EXPECT_EQ(get_string(key, "Version"), kFullVersionText);
        EXPECT_EQ(get_string(key, "DrvPkgVersion"), "7.103");
    }
    EXPECT_EQ(install_count(), 1U);
    // Windows asks for the NUL in the size, though it stores one that a caller forgot.
    EXPECT_THAT(version_sizes, testing::Each(std::strlen(kFullVersionText) + 1));
    EXPECT_EQ(version_sizes.size(), 2U);
    EXPECT_EQ(marker, "1");
    EXPECT_EQ(get_string(kInstallerKey, "InstInRun"), std::nullopt);
    EXPECT_EQ(get_dword(kBrenmothParameters, "ZidoSpecial"), 2U);
    EXPECT_THAT(commands,
                ElementsAre(HasSubstr("delete"), HasSubstr("delete"), HasSubstr("public")));
    EXPECT_FALSE(exists(installed_file("templates")));
    EXPECT_FALSE(exists(kStaging));

    const FakeWindows without_driver_store(kServer2003);
    EXPECT_EQ(install(QUORDS_FLAG_DO_NOT_COUNT), kSuccess);
    EXPECT_EQ(install_count(), 1U);
    EXPECT_TRUE(exists(kStaging + std::string("\\quorzk\\file")));
}

TEST_F(InstallEngine, EmulatedCallerIsNotCountedAndRemovesNothing) {
    const Emulated emulated;
    start_over("");
    record_installation(2, "8.0");
    EXPECT_EQ(install(), kSuccess);
    EXPECT_EQ(get_string(kInstallerKey32, "Version"), kFullVersionText);
    EXPECT_EQ(install_count(), 2U);
    EXPECT_TRUE(exists(kPlacedFile));
    EXPECT_FALSE(key_exists(kBrenmothParameters));
}

TEST_F(InstallEngine, OnlyAnUnwrittenRecordFailsTheEnd) {
    for (const char* name : {"Version", "DrvPkgVersion"}) {
        commands.clear();
        const UnwritableValue value(name);
        EXPECT_EQ(install(), failure(QUORDS_ERROR_REGISTRY)) << name;
        EXPECT_EQ(install_count(), 0U);
        // The licence manager is in place all the same, and is admitted.
        EXPECT_THAT(commands,
                    ElementsAre(HasSubstr("delete"), HasSubstr("delete"), HasSubstr("add")))
            << name;
    }
    const UnwritableValue parameter("ZidoSpecial");
    const REPLACED(CreateProcessA) no_firewall{failing(FALSE, ERROR_FILE_NOT_FOUND)};
    EXPECT_EQ(install().status, QUORDS_STATUS_SUCCESS);
    EXPECT_EQ(install_count(), 1U);
}

TEST_F(InstallEngine, CopiesAndPassesOverWhatDoesNotApply) {
    start_over(kPlaceLine + std::string("16368,0,file,eleven,out,to,11,,,,,1,\n"
                                        "16368,0,file,thirteen,to,out,13,,,,,3,\n"
                                        "16368,0,absent,same_folder,to,to,11,,,,,1,\n"
                                        "640,0,file,other_windows,out,to,11,,,,,1,\n"
                                        "16368,0,file,other_mode,out,to,11,,,,,2,\n"
                                        "16368,0,file,no_action,out,to,3,,,,,1,\n"
                                        "16368,0,file,no_action,out,to,15,,,,,1,\n"
                                        "16368,0,file,not_loaded,out,to,4,,\\\\.\\IDLE,,,1,\n"
                                        "16368,0,,,,,14,,,absent,,1,\n"
                                        "\n"));
    EXPECT_EQ(install(), kSuccess);
    EXPECT_THAT(names_in("C:\\windows\\to"), ElementsAre("eleven", "thirteen"));
    EXPECT_THAT(setup_log(), HasSubstr("NOT WK_ONLY mode skip other_mode\n"));
}

TEST_F(InstallEngine, FirstLineThatFailsEndsIt) {
    const struct {
        std::string line;
        quords_error error;
        const char* text;
    } cases[] = {
        {"16368,0,source,target,a,b,11,,,,,1,", QUORDS_ERROR_FILE_IN_USE, "File target is"},
        {"16368,0,source,target,a,b,13,,,,,1,", QUORDS_ERROR_FILE_PROCESSING, "source file"},
        {"16368,0,source,target,a,b,6,,s,,,1,", QUORDS_ERROR_FILE_PROCESSING, "source file"},
        {"16368,0,,lm.exe,,a,7,,,,,1,", QUORDS_ERROR_START_LICENCE_MANAGER_9X, "quorlm9x"},
        {"16368,0,,absent.inf,a,,8,,unmade,,,1,", QUORDS_ERROR_DRIVER_NOT_INSTALLED, "unmade"},
        {"16368,0,,key.cat,,,9,,,,,1,", QUORDS_ERROR_MISSING_FUNCTION, "AddCatalog"},
        {"16368,0,,key.inf,a,,2,USB\\Key,,,,1,", QUORDS_ERROR_MISSING_FUNCTION, "UpdateDriver"},
        {"16368,0,,,,,14,,,brenmoth,,1,", QUORDS_ERROR_STOP_SERVICE, "stop brenmoth"},
        {std::string(511, '0'), QUORDS_ERROR_BAD_CONFIGURATION, "Invalid"},
    };
    const Missing no_updates("UpdateDriverForPlugAndPlayDevicesA");
    const REPLACED(CreateProcessA) no_program{failing(FALSE, ERROR_FILE_NOT_FOUND)};
    const Missing no_catalogs("CryptCATAdminAddCatalog");
    const REPLACED(ControlService) stubborn{failing(FALSE, ERROR_ACCESS_DENIED)};
    for (const auto& [line, error, text] : cases) {
        SCOPED_TRACE(line);
        start_over(kStageLine + line + "\n16368,0,win.ini,later,.\\,to,11,,,,,1,\n");
        EXPECT_EQ(install(), failure(error));
        EXPECT_THAT(last_message(), HasSubstr(text));
        EXPECT_FALSE(exists("C:\\windows\\to"));
        EXPECT_FALSE(exists(kStaging));
        expect_nothing_recorded();
    }
}

// Only a restart that the driver's own step asked for can make up for its failure.
TEST_F(InstallEngine, RestartThatAnotherLineAskedForForgivesNoDriverThatFails) {
    const std::string driver = std::string(kPlaceLine) + "16368,1,file,file,to,out,1,,new,,,1,\n";
    for (const std::string& lines : {driver, kRestartLine + driver}) {
        start_over(lines);
        EXPECT_EQ(install(), failure(QUORDS_ERROR_SERVICE_START_STEP));
        expect_nothing_recorded();
    }
}

TEST_F(InstallEngine, TellsWhatTheUserStillHasToDo) {
    const std::string replug = kKeyLine;
    const std::string rescan = kOtherKeyLine;
    const struct {
        const char* what;
        std::string lines;
        uint32_t flags;
        bool key_plugged_in;
        Outcome outcome;
    } cases[] = {
        {"a re-plug", replug, 0, false, kReplug},
        {"a restart before a re-plug", replug + kRestartLine, 0, false, kRestartNeeded},
        {"a rescan that finds no key", replug + rescan, 0, false, kSuccess},
        {"a restart all the same", rescan + kRestartLine, 0, false, kRestartNeeded},
        {"no rescan", replug + rescan, QUORDS_FLAG_NO_RESCAN, false, kReplug},
        {"a rescan that finds a key", replug + rescan, 0, true, kReplug},
    };
    DeviceTree tree;
    tree.add({.present = false});
    FakeDevice& key = tree.add({.interfaces = {kKeyInterfaces[0], kKeyInterfaces[3]}}, InfText{});
    for (const auto& [what, lines, flags, key_plugged_in, outcome] : cases) {
        SCOPED_TRACE(what);
        start_over(lines);
        key.present = key_plugged_in;
        EXPECT_EQ(install(flags), outcome);
        EXPECT_EQ(last_windows_error(), 0U);
        EXPECT_EQ(install_count(), 1U);
    }
    EXPECT_THAT(tree.reenumerated, ElementsAre(&key));
}

// The parameter that ends every install cannot be written here. The answer still comes with the
// record of its own cause.
TEST_F(InstallEngine, AnswerKeepsTheRecordOfItsCauseWhenALaterStepFails) {
    const struct {
        const char* what;
        std::string lines;
        bool earlier_restart;
        Outcome outcome;
    } cases[] = {
        {"a re-plug", kKeyLine, false, kReplug},
        {"a restart", kRestartLine, false, kRestartNeeded},
        {"a restart that an earlier call asked for", kPlaceLine, true, kRestartNeeded},
    };
    DeviceTree tree;
    tree.add({.present = false});
    for (const auto& [what, lines, earlier_restart, outcome] : cases) {
        SCOPED_TRACE(what);
        start_over(lines);
        if (earlier_restart) {
            const REPLACED(ControlService) stubborn{failing(FALSE, ERROR_ACCESS_DENIED)};
            ASSERT_EQ(install(), kRestartNeeded);
        }
        const UnwritableValue parameter("ZidoSpecial");
        EXPECT_EQ(install(), outcome);
        EXPECT_EQ(last_windows_error(), 0U);
        EXPECT_THAT(setup_log(), HasSubstr("Accessing the ZidoSpecial registry Key"));
    }
}

TEST_F(InstallEngine, Windows98RestartsInPlaceOfAReplugOnceADriverWasExtracted) {
    const DeviceTree tree;
    const FakeWindows old(kWindows98);
    start_over(kKeyLine);
    EXPECT_EQ(install(), kSuccess);
    start_over("16374,0,file,key.sys,out,,0,,,,,1,\n" + std::string(kKeyLine));
    EXPECT_EQ(install(), kRestartNeeded);
    EXPECT_FALSE(key_exists(kBrenmothParameters));
}

TEST_F(InstallEngine, WaitsForTheKeysAndSettlesOnlyWhenAllAreLoaded) {
    DeviceTree tree;
    const auto settles = [this] {
        start_over("16368,0,,,,,10,,,,,1,\n");
        clock.sleeps.clear();
        EXPECT_EQ(install(QUORDS_FLAG_IGNORE_PENDING_SETUP | QUORDS_FLAG_VERBOSE_LOG), kSuccess);
        return std::ranges::count(clock.sleeps, 2000) == 1;
    };
    // A key whose driver did not start shows no interface, and so is not counted.
    for (const ULONG problem : {ULONG{CM_PROB_FAILED_START}, ULONG{CM_PROB_UNSIGNED_DRIVER}}) {
        tree.add({.problem = problem, .interfaces = {kKeyInterfaces[0], kKeyInterfaces[3]}},
                 InfText{});
    }
    tree.stay_busy(59'000);
    EXPECT_FALSE(settles());
    EXPECT_THAT(setup_log(), Not(HasSubstr("keys - loaded")));
    EXPECT_THAT(setup_log(), HasSubstr("DeviceInstall in progress wait max 60 sec\n"));
    EXPECT_THAT(setup_log(), Not(HasSubstr("timeout after 60 sec")));

    tree.add({.interfaces = {kKeyInterfaces[0], kKeyInterfaces[2]}}, InfText{});
    tree.add({.interfaces = {kKeyInterfaces[0], kKeyInterfaces[3]}}, InfText{});
    EXPECT_TRUE(settles());

    tree.add({.interfaces = {kKeyInterfaces[0]}}, InfText{});
    tree.stay_busy(61'000);
    EXPECT_FALSE(settles());
    EXPECT_THAT(setup_log(), HasSubstr("timeout after 60 sec"));
    EXPECT_THAT(setup_log(), HasSubstr("not all dongles initialized"));
}

using BrenmothParameter = SmallPackage;

TEST_F(BrenmothParameter, IsWrittenOrDeletedAndTheDriverRestarted) {
    const auto set = [](uint32_t value) { return outcome_of(quords_SetParameter(value)); };
    int starts = 0;
    const REPLACED(StartServiceA) counted{[&](auto... arguments) {
        ++starts;
        return StartServiceA(arguments...);
    }};
    EXPECT_EQ(set(0), failure(QUORDS_ERROR_UNKNOWN_PARAMETER));
    EXPECT_EQ(set(3), failure(QUORDS_ERROR_UNKNOWN_PARAMETER));
    EXPECT_EQ(set(QUORDS_PARAMETER_CLEAR), failure(QUORDS_ERROR_REGISTRY));
    {
        const REPLACED(QueryServiceStatus) unreadable{failing(FALSE, ERROR_ACCESS_DENIED)};
        EXPECT_EQ(set(QUORDS_PARAMETER_SET), failure(QUORDS_ERROR_DRIVER_NOT_INSTALLED));
        const Emulated emulated;
        EXPECT_EQ(quords_SetParameter(QUORDS_PARAMETER_SET), QUORDS_STATUS_SUCCESS);
        EXPECT_EQ(error_words(), ErrorWords{}) << "a success leaves no error of the call before";
    }
    EXPECT_FALSE(key_exists(kBrenmothParameters));
    EXPECT_EQ(starts, 0);

    EXPECT_EQ(set(0), failure(QUORDS_ERROR_UNKNOWN_PARAMETER));
    EXPECT_EQ(quords_SetParameter(QUORDS_PARAMETER_SET), QUORDS_STATUS_SUCCESS);
    EXPECT_EQ(error_words(), ErrorWords{});
    EXPECT_EQ(last_message(), "Operation successfully completed.");
    EXPECT_EQ(get_dword(kBrenmothParameters, "ZidoSpecial"), 2U);
    EXPECT_EQ(quords_SetParameter(QUORDS_PARAMETER_CLEAR), QUORDS_STATUS_SUCCESS);
    EXPECT_EQ(get_dword(kBrenmothParameters, "ZidoSpecial"), std::nullopt);
    EXPECT_EQ(starts, 2);

    const REPLACED(StartServiceA) broken{failing(FALSE, ERROR_GEN_FAILURE)};
    EXPECT_EQ(set(QUORDS_PARAMETER_CLEAR), failure(QUORDS_ERROR_START_SERVICE));
}

// The driver was installed and ran; only its restart with the parameter failed, so it reads the
// parameter when Windows next starts it.
TEST_F(BrenmothParameter, DriverThatDoesNotTakeItsRestartAfterAnInstallAsksForARestart) {
    {
        const REPLACED(ControlService) stubborn{failing(FALSE, ERROR_ACCESS_DENIED)};
        EXPECT_EQ(install(), kRestartNeeded);
        // The restart also does what a re-plug would.
        DeviceTree tree;
        tree.add({.present = false});
        start_over(kKeyLine);
        EXPECT_EQ(install(), kRestartNeeded);
    }
    start_over();
    {
        const REPLACED(StartServiceA) broken{failing(FALSE, ERROR_GEN_FAILURE)};
        EXPECT_EQ(install(), kRestartNeeded);
    }
    EXPECT_EQ(service_state("brenmoth"), DWORD{SERVICE_STOPPED});
    EXPECT_EQ(get_dword(kBrenmothParameters, "ZidoSpecial"), 2U);
    EXPECT_EQ(install_count(), 1U);
    EXPECT_EQ(get_string(kInstallerKey, "Version"), kFullVersionText);
}

}  // namespace
}  // namespace test
