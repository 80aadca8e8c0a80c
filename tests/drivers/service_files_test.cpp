#include "drivers/services/service_files.h"

#include <gmock/gmock.h>
#include <shlobj.h>

#include "drivers/services/file_update.h"
#include "tests/drivers/service_fixture.h"
#include "tests/support/virtual_clock.h"

namespace quords {
namespace {

using test::read_file;
using test::write_file;

TEST(ServiceFiles, NewerMeansAHigherFileVersionOrNothingInstalled) {
    EXPECT_TRUE(IsNewerFileVersion("installed", "new")) << "even with no new file";

    const struct {
        std::string installed, candidate;
        bool newer;
    } cases[] = {
        {licence_manager_of(5, 5), licence_manager_of(5, 5), false},
        {licence_manager_of(5, 5), licence_manager_of(5, 6), true},
        {licence_manager_of(5, 5), licence_manager_of(0x80000000, 0), true},
        {licence_manager_of(5, 5), licence_manager_of(4, 9), false},
        {"no version", licence_manager_of(0, 1), true},
        {licence_manager_of(0, 1), "no version", false},
    };
    for (const auto& c : cases) {
        write_file(shared("installed"), c.installed);
        write_file(shared("new"), c.candidate);
        EXPECT_EQ(IsNewerFileVersion("installed", "\\new"), c.newer) << &c - cases;
    }
}

TEST(ServiceFiles, PathsThatDoNotFitOrCannotBeHadAreRefused) {
    const std::string longest(259 - shared("").size(), 'n');
    EXPECT_EQ(shared_file_path(longest), shared(longest));
    EXPECT_EQ(shared_file_path(longest + 'n'), "");

    test::VirtualClock clock;
    for (const HRESULT answer : {E_FAIL, S_FALSE}) {
        REPLACED(SHGetFolderPathA) shell{test::returning(answer)};
        EXPECT_FALSE(IsNewerFileVersion("a", "b"));
        EXPECT_FALSE(ReplaceSharedFile("a", "b"));
    }
    EXPECT_EQ(clock.skipped(), 0);
}

TEST(ServiceFiles, ReplacingWaitsForTheTargetAndNeverLosesIt) {
    for (const auto& [replace, folder] :
         {std::pair{&ReplaceSharedFile, shared("")}, {&ReplaceSystemFile, kSystem32}}) {
        SCOPED_TRACE(folder);
        write_file(folder + "target", "old");
        {
            test::VirtualClock clock;
            EXPECT_FALSE(replace("target", "source")) << "there is no source";
        }
        write_file(folder + "source", "new");
        kvl::Handle lock = test::lock_file(folder + "target");
        {
            test::VirtualClock clock;
            EXPECT_FALSE(replace("target", "source"));
            EXPECT_EQ(clock.sleeps, std::vector<DWORD>(29, 1000));
        }
        EXPECT_EQ(read_file(folder + "target"), "old");

        test::VirtualClock clock([&] { lock.reset(); });
        EXPECT_TRUE(replace("target", "source"));
        EXPECT_EQ(read_file(folder + "target"), "new");
        EXPECT_EQ(test::exists(folder + "source"), replace == &ReplaceSharedFile);
    }
    EXPECT_TRUE(ReplaceSystemFile("fresh", "target"));
}

TEST(ServiceFiles, ReplacingWritesAtOnceOverAReadOnlyOrHiddenTargetAndLeavesItNeither) {
    constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    for (const auto& [replace, folder] :
         {std::pair{&ReplaceSharedFile, shared("")}, {&ReplaceSystemFile, kSystem32}}) {
        const std::string target = folder + "target";
        for (const DWORD attributes :
             {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN}}) {
            SCOPED_TRACE(testing::Message() << folder << ' ' << attributes);
            SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
            write_file(target, "old");
            write_file(folder + "source", "new");
            ASSERT_TRUE(SetFileAttributesA(target.c_str(), attributes));
            test::VirtualClock clock;
            EXPECT_TRUE(replace("target", "source"));
            EXPECT_THAT(clock.sleeps, testing::IsEmpty());
            EXPECT_EQ(read_file(target), "new");
            EXPECT_EQ(GetFileAttributesA(target.c_str()) & kInTheWay, 0U);
        }
    }
}

TEST(FileUpdate, CopiesTheLicenceManagerOverAReadOnlyOrHiddenCopyInTheSystemFolder) {
    write_file(kStaged + std::string("quorlms.exe"), "program");
    const std::string copied = kSystem32 + std::string("quorlms.exe");
    for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN}}) {
        SCOPED_TRACE(attributes);
        SetFileAttributesA(copied.c_str(), FILE_ATTRIBUTE_NORMAL);
        write_file(copied, "older");
        ASSERT_TRUE(SetFileAttributesA(copied.c_str(), attributes));
        copy_licence_manager_to_system_folder();
        EXPECT_EQ(read_file(copied), "program");
        EXPECT_EQ(GetFileAttributesA(copied.c_str()) & attributes, 0U);
    }
}

}  // namespace
}  // namespace quords
