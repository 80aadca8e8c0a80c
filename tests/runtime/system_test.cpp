/*
 * Checks how the runtime loads system libraries, looks up Windows functions at run time, converts
 * times, sleeps and reads the clock. The tests put REPLACED objects in the place of Windows
 * functions to record calls or to dictate answers, and each replacement is confined to the scope
 * of its object.
 */
#include <windows.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/files/files.h"
#include "runtime/late_bound.h"
#include "runtime/system_library.h"
#include "tests/support/files.h"
#include "tests/support/replace.h"
#include "tests/support/virtual_clock.h"

namespace {

using testing::ElementsAre;
using testing::Pair;

// Keeps the name and flags of each library that is asked for.
struct Loads {
    std::vector<std::pair<std::string, DWORD>> asked;
    // Captures `this` and fills `asked`, which is declared first so that it outlives the
    // replacement. The call is passed on, so callers get a real module.
    REPLACED(LoadLibraryExA) load{[this](const char* name, HANDLE file, DWORD flags) {
        asked.emplace_back(name, flags);
        return LoadLibraryExA(name, file, flags);
    }};
};

// Puts a loadable DLL where a search by bare name would find it.
void plant_library() {
    test::write_file("C:\\current\\planted.dll",
                     test::read_file("C:\\windows\\system32\\lz32.dll"));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\current"));
    // Proves that a bare name finds the planted file, so a later nullptr is owed to the restricted
    // search.
    ASSERT_TRUE(kvl::Module(LoadLibraryA("planted.dll")));
}

TEST(SystemLibrary, OnlyTheSystemFolderIsSearched) {
    plant_library();
    const Loads loads;
    EXPECT_TRUE(kvl::Module(kvl_load_system_library("WS2_32.DLL")));
    // 0x800 is LOAD_LIBRARY_SEARCH_SYSTEM32: the flag and not a path limits the search.
    EXPECT_THAT(loads.asked, ElementsAre(Pair("WS2_32.DLL", 0x800)));
    EXPECT_EQ(kvl_load_system_library("planted.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(SystemLibrary, AnOlderWindowsGetsTheFullPath) {
    plant_library();
    {
        const test::Missing old_windows("SetDefaultDllDirectories");
        // This failed lookup is remembered, so the loads below still take the full path after
        // `old_windows` is gone.
        EXPECT_FALSE(kvl_win_SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
    EXPECT_EQ(kvl_load_system_library("planted.dll"), nullptr);

    const Loads loads;
    const std::string folder = "C:\\windows\\system32\\";
    // Folder and name make 259 characters, which with the NUL fill MAX_PATH. One more 'x' is
    // refused before any load is tried.
    const std::string longest(259 - folder.size(), 'x');
    EXPECT_TRUE(kvl::Module(kvl_load_system_library("WS2_32.DLL")));
    kvl_load_system_library(longest.c_str());
    EXPECT_EQ(kvl_load_system_library((longest + "x").c_str()), nullptr);
    // GetSystemDirectoryA returns 0 on failure and the size it needs when the buffer is too small;
    // neither may lead to a load.
    for (const UINT length : {0, 300}) {
        REPLACED(GetSystemDirectoryA) no_folder{test::returning(length)};
        EXPECT_EQ(kvl_load_system_library("WS2_32.DLL"), nullptr);
    }
    EXPECT_THAT(loads.asked,
                ElementsAre(Pair(folder + "WS2_32.DLL", 8), Pair(folder + longest, 8)));
}

TEST(LateBound, AFunctionIsLookedUpOnceAndAMissingOneFails) {
    const test::Missing missing("FindClose");
    std::vector<std::string> lookups;
    REPLACED(GetProcAddress) counted{[&](HMODULE module, const char* name) {
        lookups.emplace_back(name);
        return GetProcAddress(module, name);
    }};
    kvl_find_data entry{};
    // A genuine search handle, so the -1 below comes from the missing FindClose.
    const std::intptr_t search = kvl_crt_findfirst("C:\\windows", &entry);
    const FILETIME start{};
    // Two rounds but one lookup for each name: a failure is remembered just as a success is.
    for (int round = 0; round < 2; ++round) {
        SYSTEMTIME time{};
        EXPECT_EQ(kvl_crt_findclose(search), -1);
        EXPECT_TRUE(kvl_win_FileTimeToSystemTime(&start, &time));
        EXPECT_EQ(time.wYear, 1601);
    }
    EXPECT_THAT(lookups, ElementsAre("FindClose", "FileTimeToSystemTime"));

    // Bias is UTC minus local time in minutes, so noon UTC is 13:00 there and noon there is 11:00
    // UTC.
    const TIME_ZONE_INFORMATION one_hour_ahead{.Bias = -60};
    const SYSTEMTIME noon{.wYear = 2020, .wMonth = 1, .wDay = 1, .wHour = 12};
    SYSTEMTIME converted{};
    EXPECT_TRUE(kvl_win_SystemTimeToTzSpecificLocalTime(&one_hour_ahead, &noon, &converted));
    EXPECT_EQ(converted.wHour, 13);
    EXPECT_TRUE(kvl_win_TzSpecificLocalTimeToSystemTime(&one_hour_ahead, &noon, &converted));
    EXPECT_EQ(converted.wHour, 11);
}

TEST(Clock, CountsFrom1970AndNeverSleepsForNothing) {
    const test::VirtualClock clock;
    kvl_crt_sleep(0);
    kvl_crt_sleep(25);
    EXPECT_THAT(clock.sleeps, ElementsAre(25));

    // One second past 2^32 seconds since 1970, so a count cut to 32 bits would give 1.
    SYSTEMTIME now{.wYear = 2106,
                   .wMonth = 2,
                   .wDay = 7,
                   .wHour = 6,
                   .wMinute = 28,
                   .wSecond = 17,
                   .wMilliseconds = 999};
    REPLACED(GetSystemTime) fixed{[&](SYSTEMTIME* time) { *time = now; }};
    kvl_timeval time{};
    EXPECT_EQ(kvl_gettimeofday(&time), 0);
    EXPECT_THAT(time, testing::FieldsAre(0x1'0000'0001, 999'000));
    // `fixed` holds `now` by reference and hands out this impossible month, which cannot be
    // converted.
    now.wMonth = 13;
    EXPECT_EQ(kvl_gettimeofday(&time), 65535);
}

}  // namespace
