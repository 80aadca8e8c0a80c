// What a hostile machine, a damaged package or a refused update must not be able to do.

#include <windows.h>

#include <cfgmgr32.h>

#include <set>

#include "tests/e2e/fixture.h"

namespace test {
namespace {

using testing::Each;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// What a failed first install may leave: the record that nothing is installed.
auto is_installer_record() {
    return StartsWith("+ hklm\\software\\corvane works");
}

using Faults = EndToEnd;

TEST_F(Faults, LinesPlantedInTheTempFolderAreNeverRead) {
    Payload planted;
    planted["0pdc.txt"] = "16368,0,en.alp,planted.txt,system32,,0,,,,,1,\n";
    planted["udt.txt"] = "16368,precious.txt,1,,,2\n";
    write_file(temp_folder() + "0pdc.txt", planted["0pdc.txt"]);
    write_file(temp_folder() + "udt.txt", planted["udt.txt"]);
    write_file(temp_folder() + "qzk01.cab", planted.cabinet().bytes);
    write_file("C:\\windows\\precious.txt", "precious");
    const Snapshot before;

    // A package without lines of its own is where a leftover would be taken.
    load_dll(write_package(container_of({{"qzk01.cab", cabinet_of({{"en.alp", "text"}})}})));
    EXPECT_EQ(install(), failure(QUORDS_ERROR_FILE_PROCESSING));
    EXPECT_EQ(uninstall(), failure(QUORDS_ERROR_FILE_PROCESSING));
    load_dll(write_package(container_of({})));
    EXPECT_EQ(install(), failure(QUORDS_ERROR_FILE_PROCESSING));

    EXPECT_THAT(before.changes(), Each(is_installer_record()));
}

TEST_F(Faults, LibrariesAndProgramsComeFromTheSystemFolderOnly) {
    std::set<std::string> paths;
    const auto note = [&](std::string path) { paths.insert(CharLowerA(path.data())); };
    const REPLACED(LoadLibraryA) plain{[&](const char* path) {
        note(path);
        return LoadLibraryA(path);
    }};
    const REPLACED(LoadLibraryExA) extended{[&](const char* path, HANDLE file, DWORD flags) {
        note((flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0
                 ? std::string("c:\\windows\\system32\\") + path
                 : path);
        return LoadLibraryExA(path, file, flags);
    }};
    const REPLACED(CreateProcessA) start{[&](const char* program, auto... rest) {
        note(program != nullptr ? program : "a program that the command line picks");
        return CreateProcessA(program, rest...);
    }};

    uint32_t size = 0;
    ASSERT_EQ(quords_GetInfoEx(nullptr, &size), QUORDS_STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(install(), kSuccess);
    ASSERT_EQ(uninstall(), kSuccess);

    EXPECT_THAT(paths, Each(StartsWith("c:\\windows\\system32\\")));
    EXPECT_THAT(paths, testing::IsSupersetOf({"c:\\windows\\system32\\setupapi.dll",
                                              "c:\\windows\\system32\\newdev.dll",
                                              "c:\\windows\\system32\\netsh.exe"}));
}

TEST_F(Faults, UnsoundContainerIsRefusedBeforeAnythingIsWritten) {
    const NamedBytes cabinet = Payload().cabinet();
    const std::string sound = container_of({cabinet});
    const Snapshot before;
    const struct {
        const char* what;
        std::string container;
    } cases[] = {
        {"none at all", ""},
        {"cut short", sound.substr(0, sound.size() - 1)},
        {"a name that climbs", container_of({cabinet, {"..\\escaped.txt", "x"}})},
        {"a full path", container_of({cabinet, {"C:\\escaped.txt", "x"}})},
    };
    for (const auto& [what, container] : cases) {
        SCOPED_TRACE(what);
        load_dll(write_package(container));
        EXPECT_EQ(install(), failure(QUORDS_ERROR_FILE_PROCESSING));
    }
    EXPECT_THAT(before.changes(), Each(is_installer_record()));
}

TEST_F(Faults, MemberThatCannotBeExtractedFailsTheInstall) {
    const auto expect_failure = [] {
        EXPECT_EQ(install(), failure(QUORDS_ERROR_UNPACK_CABINET));
        EXPECT_THAT(last_message(), HasSubstr("qzk01.cab"));
        expect_services(kNoService);
        EXPECT_EQ(install_count().value_or(0), 0U);
        EXPECT_EQ(get_string(kInstallerKey, "Version"), std::nullopt);
        EXPECT_FALSE(exists("C:\\windows\\system32\\setup\\corvane"));
    };
    write_file(installed_file("templates\\en.alp"), "old");
    for (const bool lines_last : {false, true}) {
        SCOPED_TRACE(lines_last ? "a locked target before the lines" : "a locked target");
        Payload payload;
        if (lines_last) {
            const std::string lines = payload["0pdc.txt"];
            payload.remove("0pdc.txt");
            payload["0pdc.txt"] = lines;
        }
        load_dll(write_package(payload));
        const kvl::Handle lock = lock_file(installed_file("templates\\en.alp"));
        expect_failure();
        EXPECT_THAT(last_message(), HasSubstr("Sharing violation"));
    }
    SCOPED_TRACE("a cabinet that is cut short");
    NamedBytes cabinet = Payload().cabinet();
    cabinet.bytes.resize(cabinet.bytes.size() / 2);
    load_dll(write_package(container_of({cabinet})));
    expect_failure();
}

TEST_F(Faults, RefusedUpdateLeavesTheInstallationRunning) {
    ASSERT_EQ(install(), kSuccess);
    const Snapshot installed;

    EXPECT_EQ(install(0x200), failure(QUORDS_ERROR_INVALID_PARAMETER));
    {
        const REPLACED(CMP_WaitNoPendingInstallEvents) pending{returning(DWORD{WAIT_TIMEOUT})};
        EXPECT_EQ(install(), failure(QUORDS_ERROR_SETUP_PENDING));
    }
    {
        const kvl::Handle other(CreateMutexA(nullptr, TRUE, "quordinstmutex_dll_x64"));
        EXPECT_EQ(install(), failure(QUORDS_ERROR_ALREADY_RUNNING));
    }
    load_dll(write_package(""));
    EXPECT_EQ(install(), failure(QUORDS_ERROR_FILE_PROCESSING));

    EXPECT_THAT(installed.changes(), IsEmpty());
}

TEST_F(Faults, UpdateThatMeetsALockedFileFailsAndCanBeRepeated) {
    ASSERT_EQ(install(), kSuccess);
    kvl::Handle lock = lock_file(installed_file("quorlmv.exe"));

    EXPECT_EQ(install(), failure(QUORDS_ERROR_FILES_IN_USE));
    EXPECT_EQ(install_count(), 1U);

    lock.reset();
    EXPECT_EQ(install(), kSuccess);
    EXPECT_EQ(install_count(), 2U);
    expect_services(SERVICE_RUNNING);
}

// Every install updates the key's driver package first, after which a busy driver file is tried
// three times. One that stays busy is not replaced, and that is a failure.
TEST_F(Faults, DriverFileThatStaysInUseFailsTheInstall) {
    const std::string old_driver = read_file(built_file("packages\\older\\payload\\cvwvantry.sys"));
    write_file(installed_file("cvwvantry.sys"), old_driver);
    const kvl::Handle lock = lock_file(installed_file("cvwvantry.sys"));

    EXPECT_EQ(install(), failure(QUORDS_ERROR_FILE_PROCESSING));
    EXPECT_THAT(last_message(), HasSubstr("cvwvantry.sys"));
    EXPECT_THAT(setup_log(), HasSubstr("File cvwvantry.sys in use - wait 2 seconds and try again"));
    EXPECT_TRUE(read_file(installed_file("cvwvantry.sys")) == old_driver);
    EXPECT_EQ(get_string(kInstallerKey, "Version"), std::nullopt);
}

TEST_F(Faults, DriverThatDoesNotLoadFailsTheInstallAndAnUninstallClearsUp) {
    Payload payload;
    payload["brenmoth.sys"] = "not a driver";
    load_dll(write_package(payload));
    const Snapshot clean;

    EXPECT_EQ(install(), failure(QUORDS_ERROR_SERVICE_START_STEP));
    EXPECT_THAT(last_message(), HasSubstr("brenmoth"));
    EXPECT_EQ(install_count().value_or(0), 0U);
    EXPECT_EQ(get_string(kInstallerKey, "Version"), std::nullopt);

    EXPECT_EQ(uninstall(), kSuccess);
    EXPECT_THAT(clean.changes(), IsEmpty());
}

}  // namespace
}  // namespace test
