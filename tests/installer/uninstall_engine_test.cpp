#include <setupapi.h>

#include "tests/installer/small_package.h"

namespace test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr char kStorageList[] = "Software\\Halvenor Mardoven\\Mardoven VQD\\raid\\inclusion";
constexpr Outcome kFilesLeft{QUORDS_STATUS_FILES_LEFT, QUORDS_ERROR_FILES_LEFT};

class UninstallEngine : public SmallPackage {
protected:
    static void arrange(DWORD count) {
        record_installation(count);
        set_string(kInstallerKey32, "Version", "7.100.1.1");
        set_string(kStorageList, "disk", "");
        write_file(installed_file("lmid\\machine.id"), "");
        write_file(installed_file("settings.ini"), "");
    }

    static bool is_recorded() {
        const bool recorded = key_exists(kInstallerKey);
        EXPECT_EQ(key_exists(kInstallerKey32), recorded);
        EXPECT_EQ(key_exists(kStorageList), recorded);
        return recorded;
    }

    static bool is_purged() { return !exists(kLicenceManagerFolder); }
};

TEST_F(UninstallEngine, CountAndFlagsDecideHowMuchGoes) {
    const struct {
        DWORD count;
        uint32_t flags;
        bool removed;
        bool purged;
    } cases[] = {{2, 0, false, false},
                 {1, 0, true, true},
                 {0, 0, true, true},
                 {3, QUORDS_FLAG_IGNORE_COUNT, true, true},
                 {1, QUORDS_FLAG_KEEP_COMMON_FOLDER, true, false}};
    for (const auto& [count, flags, removed, purged] : cases) {
        SCOPED_TRACE(testing::Message() << "count " << count << ", flags " << flags);
        arrange(count);
        EXPECT_EQ(uninstall(flags), kSuccess);
        EXPECT_EQ(install_count(), removed ? std::nullopt : std::optional(count - 1));
        EXPECT_EQ(is_recorded(), !removed);
        EXPECT_EQ(exists(kPlacedFile), !removed);
        EXPECT_EQ(is_purged(), purged);
        EXPECT_FALSE(exists(installed_file("lmid")));
    }
    arrange(2);
    const UnwritableValue count("InstCount");
    EXPECT_EQ(uninstall(), failure(QUORDS_ERROR_REGISTRY));
    const Emulated never_counted;
    EXPECT_EQ(uninstall(), kSuccess);
    EXPECT_FALSE(is_recorded());
}

TEST_F(UninstallEngine, OldPackageIsRefusedOrForced) {
    arrange(1);
    set_dword(kBrenmothParameters, "ZidoSpecial", 2);
    set_dword(kBrenmothParameters, "Old", 1);
    {
        // The refusal still clears the licence manager's folders, and keeps its cause when that
        // fails.
        bool starve = false;
        const REPLACED(GetFileAttributesW) clearing{[&](const wchar_t* path) {
            starve = std::wstring_view(path).ends_with(L"lmid");
            return GetFileAttributesW(path);
        }};
        const REPLACED(LocalAlloc) heap{[&](UINT flags, SIZE_T size) {
            return std::exchange(starve, false) ? nullptr : LocalAlloc(flags, size);
        }};
        EXPECT_EQ(uninstall(), (Outcome{QUORDS_STATUS_PREVIOUS_INSTALLATION,
                                        QUORDS_ERROR_PREVIOUS_INSTALLATION}));
        EXPECT_THAT(setup_log(), HasSubstr("Unable to allocate"));
    }
    EXPECT_TRUE(exists(kPlacedFile));
    {
        const REPLACED(RegEnumValueA) unreadable{returning(LSTATUS{ERROR_ACCESS_DENIED})};
        EXPECT_EQ(uninstall(QUORDS_FLAG_FORCE_REMOVE), failure(QUORDS_ERROR_REGISTRY));
    }
    EXPECT_EQ(uninstall(QUORDS_FLAG_FORCE_REMOVE), (Outcome{QUORDS_STATUS_PREVIOUS_DRIVERS_REMAIN,
                                                            QUORDS_ERROR_PREVIOUS_DRIVERS_REMAIN}));
    EXPECT_FALSE(exists(kPlacedFile));
    EXPECT_FALSE(is_recorded());
    EXPECT_FALSE(is_purged());
}

TEST_F(UninstallEngine, RunsEachBitInItsOrderAndGoesOnAfterAFailure) {
    constexpr char kVddKey[] = "Software\\Vdd";
    start_over(kPlaceLine,
               "16368,,2,,absent,2\n"
               "16368,,128,Software\\Absent,OURS,2\n"
               "16368,system32\\drivers\\brenmoth.sys,3,,brenmoth,2\n"
               "16368,,32,,riviv,2\n"
               "16368,,128,Software\\Vdd,OURS,2\n"
               "16368,lm.exe,16,-stop,,2\n"
               "16368,out\\file,1,,,2\n"
               "16368,out,8,,,2\n"
               "640,kept\\file,1,,,2\n"
               "16368,kept,8,,,2\n");
    arrange(1);
    start_driver("riviv");
    set_value(kVddKey, "VDD", REG_MULTI_SZ, "ours.dll\0theirs.dll\0\0"s);
    SetFileAttributesA(kPlacedFile, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    write_file("C:\\windows\\kept\\file", "");

    EXPECT_EQ(uninstall(), kSuccess);

    EXPECT_EQ(service_state("brenmoth"), kNoService);
    EXPECT_EQ(service_state("riviv"), kNoService);
    EXPECT_FALSE(exists(installed_file("brenmoth.sys")));
    EXPECT_EQ(get_value(kVddKey, "VDD", REG_MULTI_SZ), "theirs.dll\0\0"s);
    EXPECT_THAT(commands, ElementsAre("C:\\windows\\lm.exe -stop"));
    EXPECT_FALSE(exists("C:\\windows\\out"));
    EXPECT_TRUE(exists("C:\\windows\\kept\\file"));
}

TEST_F(UninstallEngine, NamesTheFilesThatStayAsFarAsTheyFit) {
    const std::string fits(200, 'a');
    const std::string one_too_long(260 - 1 - 201 - 5, 'b');
    std::string lines;
    std::vector<kvl::Handle> locks;
    for (const std::string& path : {"bare"s, "out\\" + fits, "out\\" + one_too_long, "out\\c"s}) {
        lines += "16368," + path + ",1,,,2\n";
        write_file("C:\\windows\\" + path, "");
        locks.push_back(lock_file("C:\\windows\\" + path));
    }
    start_over(kPlaceLine, lines);
    arrange(1);

    EXPECT_EQ(uninstall(), kFilesLeft);
    EXPECT_THAT(
        last_message(),
        HasSubstr("successfully.\n\nThe following files could not be deleted. The files "
                  "are in use or access was denied.\nDelete these files manually.\n\n bare\n" +
                  fits + "\nc\n"));
    EXPECT_EQ(clock.sleeps, std::vector<DWORD>(4 * 5, 1000));
    EXPECT_FALSE(is_recorded());
    EXPECT_FALSE(is_purged());

    const VirtualClock let_go([&] { locks.clear(); });
    EXPECT_EQ(uninstall(), kSuccess);
}

// What cannot even be looked for is not known to be gone.
TEST_F(UninstallEngine, WhatCannotBeLookedForIsNamedAsLeft) {
    constexpr char kKey32[] = "Software\\Wow6432Node\\Corvane Works\\QUOR\\Driver\\Installer";
    arrange(1);
    {
        const REPLACED(FindFirstFileA) hidden{[](const char* path, WIN32_FIND_DATAA* found) {
            if (std::string_view(path) == kPlacedFile) {
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
            return FindFirstFileA(path, found);
        }};
        EXPECT_EQ(uninstall(), kFilesLeft);
    }
    EXPECT_THAT(last_message(), HasSubstr("manually.\n\n file\n"));
    EXPECT_TRUE(exists(kPlacedFile));

    arrange(1);
    {
        const REPLACED(RegOpenKeyExA) denied{
            [](HKEY parent, const char* path, DWORD options, REGSAM access, HKEY* key) -> LSTATUS {
                return std::string_view(path).starts_with("Software\\Wow6432Node")
                           ? ERROR_ACCESS_DENIED
                           : RegOpenKeyExA(parent, path, options, access, key);
            }};
        EXPECT_EQ(uninstall(), kFilesLeft);
    }
    EXPECT_THAT(last_message(), HasSubstr("key HKLM\\"s + kKey32 + "\n"));
    EXPECT_TRUE(key_exists(kKey32));
}

// The services and keys have the room of the whole list, whatever the files take of theirs. A
// service that is marked for deletion already goes as well.
TEST_F(UninstallEngine, NamesAServiceThatStaysBehindFilesThatFillTheirRoom) {
    const std::string first = "out\\" + std::string(124, 'a');
    const std::string second = "out\\" + std::string(124, 'b');
    std::vector<kvl::Handle> locks;
    for (const std::string& path : {first, second}) {
        write_file("C:\\windows\\" + path, "");
        locks.push_back(lock_file("C:\\windows\\" + path));
    }
    start_over(kPlaceLine,
               "16368," + first + ",1,,,2\n16368," + second + ",1,,,2\n16368,,2,,brenmoth,2\n");
    for (const DWORD refusal :
         {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SERVICE_MARKED_FOR_DELETE}}) {
        SCOPED_TRACE(refusal);
        const bool stays = refusal == ERROR_ACCESS_DENIED;
        arrange(1);
        const REPLACED(DeleteService) refused{failing(FALSE, refusal)};
        EXPECT_EQ(uninstall(), kFilesLeft);
        EXPECT_THAT(last_message(), HasSubstr(std::string(124, 'b') + "\n"));
        EXPECT_EQ(last_message().find("service brenmoth\n") != std::string::npos, stays);
        EXPECT_EQ(last_message().find("The following files could not") == std::string::npos, stays);
        EXPECT_EQ(last_message().find("The following could not be removed.") != std::string::npos,
                  stays);
    }
}

// What a vantry line leaves of its service is named as a service line's is, and so are the key
// devices that a line may leave.
TEST_F(UninstallEngine, NamesTheServiceOfAVantryLineAndTheDevicesThatStay) {
    constexpr char kKeyLine[] = "16368,,4,USB\\Vid_0529&Pid_0001,,2\n";
    start_over(kPlaceLine, "16368,,32,,riviv,2\n"s + kKeyLine);
    arrange(1);
    start_driver("riviv");
    {
        const REPLACED(DeleteService) refused{failing(FALSE, ERROR_ACCESS_DENIED)};
        EXPECT_EQ(uninstall(), kFilesLeft);
    }
    EXPECT_THAT(last_message(), HasSubstr("\n service riviv\n"));
    EXPECT_THAT(last_message(), Not(HasSubstr("devices")));
    EXPECT_FALSE(is_purged());

    arrange(1);
    {
        // The devices cannot even be looked for.
        const REPLACED(SetupDiGetClassDevsA) refused{
            failing(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED)};
        EXPECT_EQ(uninstall(), kFilesLeft);
    }
    EXPECT_THAT(last_message(), HasSubstr("\n devices USB\\Vid_0529&Pid_0001\n"));
    EXPECT_THAT(last_message(), Not(HasSubstr("service")));
    EXPECT_FALSE(is_purged());
}

// Windows does not stop a service that a running service needs. It keeps running on its files, and
// an update's install could replace neither: the update stops.
TEST_F(UninstallEngine, AServiceOfAVantryLineThatARunningServiceNeedsStopsAnUpdate) {
    start_over(kPlaceLine, kRemoveLine + "16368,,32,,riviv,2\n"s);
    record_installation(1);
    start_driver("riviv");
    const RefusedStop needed("riviv", ERROR_DEPENDENT_SERVICES_RUNNING);

    EXPECT_EQ(install().status, QUORDS_STATUS_FAILURE);

    EXPECT_EQ(service_state("riviv"), DWORD{SERVICE_RUNNING});
    EXPECT_NE(read_file(kPlacedFile), "new");
}

TEST_F(UninstallEngine, FailedClearingOfIdFilesDoesNotHideTheFilesThatStay) {
    arrange(1);
    const kvl::Handle lock = lock_file(kPlacedFile);
    bool starve = false;
    int starved = 0;
    const REPLACED(GetFileAttributesW) clearing{[&](const wchar_t* path) {
        starve = std::wstring_view(path).ends_with(L"lmid");
        return GetFileAttributesW(path);
    }};
    const REPLACED(LocalAlloc) heap{[&](UINT flags, SIZE_T size) {
        return std::exchange(starve, false) ? (++starved, nullptr) : LocalAlloc(flags, size);
    }};
    EXPECT_EQ(uninstall(), kFilesLeft);
    EXPECT_EQ(starved, 1);
}

TEST_F(UninstallEngine, APurgeThatRunsOutOfMemoryLeavesTheUninstallFinished) {
    arrange(1);
    bool starve = false;
    int starved = 0;
    const REPLACED(FindFirstFileW) search{[&](const wchar_t* pattern, WIN32_FIND_DATAW* found) {
        starve = std::wstring_view(pattern).ends_with(L"*.dll");
        return FindFirstFileW(pattern, found);
    }};
    const REPLACED(LocalAlloc) heap{[&](UINT flags, SIZE_T size) {
        return std::exchange(starve, false) ? (++starved, nullptr) : LocalAlloc(flags, size);
    }};
    EXPECT_EQ(uninstall(), kSuccess);
    EXPECT_EQ(starved, 1);
    EXPECT_FALSE(is_recorded());
    EXPECT_FALSE(is_purged());
    EXPECT_THAT(setup_log(), HasSubstr("Unable to allocate"));
}

TEST_F(UninstallEngine, LinesThatBreakOffLeaveTheRest) {
    start_over(kPlaceLine, kRemoveLine + "16368,out\\a_file_with_a_long_name,1,,,2\n"s);
    arrange(1);
    write_file(installed_file("templates\\user.id"), "");
    const std::size_t logged = setup_log().size();
    // The next line's long path is the next allocation.
    bool starve = false;
    const REPLACED(DeleteFileA) removal{[&](const char* path) {
        starve = std::string_view(path) == kPlacedFile;
        return DeleteFileA(path);
    }};
    const REPLACED(LocalAlloc) heap{[&](UINT flags, SIZE_T size) {
        return std::exchange(starve, false) ? nullptr : LocalAlloc(flags, size);
    }};
    EXPECT_EQ(uninstall(), failure(QUORDS_ERROR_OUT_OF_MEMORY));
    EXPECT_FALSE(exists(kPlacedFile));
    EXPECT_TRUE(is_recorded());
    EXPECT_TRUE(exists(installed_file("lmid\\machine.id")));
    EXPECT_TRUE(exists(installed_file("templates\\user.id")));
    EXPECT_FALSE(is_purged());
    EXPECT_THAT(setup_log().substr(logged), Not(HasSubstr("Uninstall done")));
}

TEST_F(UninstallEngine, BadLineKeepsTheRecord) {
    start_over(kPlaceLine, kRemoveLine + "16368,unterminated,1,,,2"s);
    arrange(1);
    EXPECT_EQ(uninstall(), failure(QUORDS_ERROR_BAD_CONFIGURATION));
    EXPECT_THAT(last_message(), HasSubstr("Invalid udt.txt"));
    EXPECT_TRUE(is_recorded());
    EXPECT_FALSE(is_purged());
}

// A restart wins over the file that stays.
TEST_F(UninstallEngine, RestartDeletesTheRecordButPurgesNothing) {
    start_over(kPlaceLine, kRemoveLine + "16374,,2,,brenmoth,2\n"s);
    arrange(1);
    {
        const kvl::Handle lock = lock_file(kPlacedFile);
        // The driver takes the request, and goes on running.
        const REPLACED(ControlService) unheard{
            [](SC_HANDLE service, DWORD /*control*/, SERVICE_STATUS* status) {
                return QueryServiceStatus(service, status);
            }};
        EXPECT_EQ(uninstall(), kRestartNeeded);
    }
    EXPECT_EQ(last_windows_error(), 0U);
    EXPECT_FALSE(is_recorded());
    EXPECT_FALSE(is_purged());

    const FakeWindows always_restarts(kWindowsMe);
    start_over();
    arrange(1);
    EXPECT_EQ(uninstall(),
              (Outcome{QUORDS_STATUS_REBOOT_REQUIRED, QUORDS_ERROR_REBOOT_TO_UNINSTALL}));
    EXPECT_FALSE(is_recorded());
    EXPECT_TRUE(exists(installed_file("lmid\\machine.id")));
}

// The restart that an earlier call asked for is still due, and the answer says so, also where the
// uninstall only counts down; but this removal needs none: it takes away all that it takes in a
// process of its own.
TEST_F(UninstallEngine, RestartThatAnEarlierCallAskedForLeavesNothingInPlace) {
    {
        const REPLACED(ControlService) stubborn{failing(FALSE, ERROR_ACCESS_DENIED)};
        ASSERT_EQ(install(), kRestartNeeded) << "the Brenmoth driver does not take its restart";
    }
    set_dword(kInstallerKey, "InstCount", 2);
    EXPECT_EQ(uninstall(), kRestartNeeded);
    EXPECT_EQ(install_count(), 1U);
    EXPECT_TRUE(exists(kPlacedFile));

    write_file(installed_file("templates\\user.dat"), "");
    const std::size_t logged = setup_log().size();
    EXPECT_EQ(uninstall(), kRestartNeeded);
    const std::string told = setup_log().substr(logged);
    const std::size_t first = told.find("Reboot system to activate");
    EXPECT_NE(first, told.npos) << "the restart is told";
    EXPECT_EQ(told.find("Reboot system to activate", first + 1), told.npos) << "and told once";
    EXPECT_EQ(last_windows_error(), 0U);
    EXPECT_FALSE(is_recorded());
    EXPECT_FALSE(exists(kPlacedFile));
    EXPECT_TRUE(is_purged());
}

}  // namespace
}  // namespace test
