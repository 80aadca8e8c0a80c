/*
 * Covers the walk through a cabinet and the passes that unpack one for each installer action. The
 * Cabinet tests give iterate_cabinet a Visitor that records what it is asked and told. The
 * CabinetPasses tests write qzk01.cab into a new work folder, call run_cabinet_passes and look at
 * that folder and at the targets under C:\windows. There the lines in 0pdc.txt steer an install:
 * they name a member, the Windows it is meant for, and the file and folder it goes to.
 */
#include "installer/cabinet/cabinet.h"

#include <gmock/gmock.h>
#include <setupapi.h>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/process_flags.h"
#include "installer/cabinet/cabinet_passes.h"
#include "installer/export_guard.h"
#include "runtime/unique_handle.h"
#include "tests/support/fake_windows.h"
#include "tests/support/files.h"
#include "tests/support/packages.h"

namespace quords {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr char kCabinet[] = "C:\\walk\\three.cab";

// Extracts every member beside the cabinet, unless a hook has other ideas.
struct Visitor : CabinetVisitor {
    // Notes the name, proposes a target and leaves the decision to the hook, which may also change
    // the target.
    MemberChoice choose(const std::string& name, std::string& target) override {
        seen.push_back(name);
        target = "C:\\walk\\" + name;
        return on_member(target);
    }
    // Adds the path behind the name, so a member that was extracted leaves two entries in seen and
    // one that was skipped leaves one. The answer says whether the walk goes on.
    bool extracted(const std::string& path) override {
        seen.push_back(path);
        return accepts;
    }

    std::function<MemberChoice(std::string&)> on_member = returning(MemberChoice::Extract);
    bool accepts = true;
    std::vector<std::string> seen;
};

// Two members, so that a walk that ends early shows by the absence of "b".
bool walk(Visitor& visitor) {
    write_file(kCabinet, cabinet_of({{"a", "1"}, {"b", "2"}}));
    return iterate_cabinet(kCabinet, visitor);
}

TEST(Cabinet, WalksWithWideAndWithAnsiNames) {
    for (const WindowsVersion& version : {kWindows10, kWindows98}) {
        const FakeWindows windows(version);
        // Takes away the variant that this Windows should not need, so that a call to the wrong
        // one cannot succeed.
        const Missing other(version.major == 10 ? "SetupIterateCabinetA" : "SetupIterateCabinetW");
        Visitor visitor;
        EXPECT_TRUE(walk(visitor));
        EXPECT_THAT(visitor.seen, ElementsAre("a", "C:\\walk\\a", "b", "C:\\walk\\b"));
        EXPECT_EQ(read_file("C:\\walk\\b"), "2");

        Visitor too_long;
        too_long.on_member = [](std::string& target) {
            // MAX_PATH counts the terminator, so 260 characters are one too many. Both members are
            // then passed over, the walk itself still succeeds, and the last error tells why.
            target.resize(260, 'x');
            return MemberChoice::Extract;
        };
        qzks_ClearLastError();
        EXPECT_TRUE(walk(too_long));
        EXPECT_THAT(too_long.seen, ElementsAre("a", "b"));
        EXPECT_EQ(last_error().code, Error::PathTooLong);
    }
}

TEST(Cabinet, VisitorEndsTheWalkEvenWhereSetupApiGoesOn) {
    Visitor aborts;
    aborts.on_member = returning(MemberChoice::Abort);
    EXPECT_FALSE(walk(aborts));
    // The name alone: "a" was not extracted and "b" was not offered.
    EXPECT_THAT(aborts.seen, ElementsAre("a"));

    Visitor rejects;
    rejects.accepts = false;
    EXPECT_FALSE(walk(rejects));
    EXPECT_THAT(rejects.seen, ElementsAre("a", "C:\\walk\\a"));

    bool returned = false;
    const REPLACED(SetupIterateCabinetW) watched{[&](auto... arguments) {
        const BOOL result = SetupIterateCabinetW(arguments...);
        // Reached only if SetupIterateCabinetW returns normally. An exception from the visitor
        // must not unwind through the frames of SetupAPI, so it has to be held back in the
        // callback and thrown again after the return.
        returned = true;
        return result;
    }};
    Visitor throws;
    throws.on_member = [](std::string&) -> MemberChoice { throw OutOfMemory(1); };
    EXPECT_THROW(walk(throws), OutOfMemory);
    EXPECT_TRUE(returned);
    EXPECT_THAT(throws.seen, ElementsAre("a"));
}

// Windows reports a member that it could not write in the notification that it is extracted.
TEST(Cabinet, MemberThatWasNotWrittenFailsTheWalk) {
    const REPLACED(SetupIterateCabinetW) disk_full{
        [](const wchar_t*, DWORD, PSP_FILE_CALLBACK_W callback, void* context) {
            // Calls the callback directly, as Windows does after a failed write: the notification
            // is the usual one and just Win32Error differs. A callback that ignored that field
            // would let the walk succeed.
            FILEPATHS_W paths{.Target = L"C:\\walk\\a", .Win32Error = ERROR_DISK_FULL};
            return callback(context, SPFILENOTIFY_FILEEXTRACTED, UINT_PTR(&paths), 0) == NO_ERROR;
        }};
    Visitor visitor;
    EXPECT_FALSE(walk(visitor));
    // The code from the notification must still be the last error when the walk has returned.
    EXPECT_EQ(GetLastError(), DWORD{ERROR_DISK_FULL});
    // The visitor is not told of a file that was not written.
    EXPECT_THAT(visitor.seen, IsEmpty());
}

class CabinetPasses : public testing::Test {
protected:
    Status run(Action action, const std::string& cabinet) {
        // Replaces the work folder of the run before, so that runs within one test do not see each
        // other's files. It has to come before work_path, which gives a path in that folder.
        work.emplace();
        write_file(work_path("qzk01.cab"), cabinet);
        return run_cabinet_passes(action);
    }

    // The lines come last, where they are of use only after a pass of their own.
    Status install(const std::string& lines, std::vector<NamedBytes> members) {
        members.push_back({"0pdc.txt", lines});
        return run(Action::Install, cabinet_of(members));
    }

    // Windows 10 applies unless a test puts another FakeWindows on top for a while.
    FakeWindows windows{kWindows10};
    std::optional<WorkFolder> work;
};

TEST_F(CabinetPasses, EachActionTakesOnlyWhatItNeeds) {
    // Member names are compared with case: the first member differs from the real list in case
    // alone, and taking it would lose the line for "file".
    const std::string cabinet =
        cabinet_of({{"0PDC.TXT", "wrong"},
                    {"0pdc.txt", "16368,0,udt.txt,u,out\n16368,0,file,file,out\n"},
                    {"udt.txt", "\n"},
                    {"file", "x"}});
    // Install comes last because it alone places a file under C:\windows\out, and each round
    // begins by checking that this folder does not exist.
    const std::pair<Action, std::vector<std::string>> cases[] = {
        {Action::GetInfo, {"0pdc.txt", "qzk01.cab"}},
        {Action::GetInfoEx, {"0pdc.txt", "qzk01.cab"}},
        {Action::Uninstall, {"qzk01.cab", "udt.txt"}},
        {Action::GetVendorInfo, {"qzk01.cab"}},
        {Action::Install, {"0pdc.txt", "qzk01.cab"}},
    };
    for (const auto& [action, files] : cases) {
        SCOPED_TRACE(static_cast<int>(action));
        EXPECT_FALSE(exists("C:\\windows\\out"));
        EXPECT_EQ(run(action, cabinet), Status::Success);
        EXPECT_EQ(names_in(work->path()), files);
    }
    // The list also has a line for udt.txt, with the target "u", but an install does not place
    // that member.
    EXPECT_THAT(names_in("C:\\windows\\out"), ElementsAre("file"));
    // No file with the extension .sys was placed. The next test places up.sys and finds the flag
    // set.
    EXPECT_FALSE(process_flags.sys_extracted);
}

TEST_F(CabinetPasses, FirstLineForThisWindowsPlacesAMember) {
    const std::string lines =
        "640,0,twice,for_vista,out\n"
        "16368,0,twice,renamed,out\\new\\deep\n"
        "16368,0,twice,second,out\n"
        "640,0,vista.cat,vista.cat,out\n"
        "16368,0,up,up.sys,..\\beside\n"
        "16368,0,too_high,x,..\\..\\out\n"
        "16368,0,too_long," +
        std::string(245, 'n') +
        ",out\n"
        "16368,0,ansi,caf\xE9,.\\out\n";
    int opened = 0;
    const REPLACED(_wfopen) counted{[&](const wchar_t* path, const wchar_t* mode) {
        // Counts how often the list is opened. One open for seven members shows that it is not
        // read again for each.
        opened += std::wstring_view(path).ends_with(L"0pdc.txt");
        return _wfopen(path, mode);
    }};

    ASSERT_EQ(install(lines, {{"twice", "1"},
                              {"vista.cat", "2"},
                              {"up", "3"},
                              {"too_high", "4"},
                              {"too_long", "5"},
                              {"ansi", "6"},
                              {"unnamed", "7"}}),
              Status::Success);

    // Neither vista.cat, whose line is for another Windows, nor "unnamed", which has no line, may
    // appear here. The name with the byte 0xE9 was read in the ANSI code page.
    EXPECT_THAT(names_in("C:\\windows\\out"), ElementsAre("café", "new"));
    EXPECT_EQ(read_file("C:\\windows\\out\\new\\deep\\renamed"), "1");
    EXPECT_EQ(read_file("C:\\beside\\up.sys"), "3");
    // This is where "..\\..\\out" would end if the extra step up were simply dropped at the root.
    EXPECT_FALSE(exists("C:\\out"));
    EXPECT_TRUE(process_flags.sys_extracted);
    EXPECT_EQ(opened, 1);
}

TEST_F(CabinetPasses, PlacesAMemberOverAReadOnlyOrHiddenFileAndLeavesItNeither) {
    const std::string placed = "C:\\windows\\out\\placed";
    // Windows also refuses to create a file over a hidden one when the new file is asked for
    // without that attribute, so hidden blocks a write as read-only does.
    for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN}}) {
        SCOPED_TRACE(attributes);
        SetFileAttributesA(placed.c_str(), FILE_ATTRIBUTE_NORMAL);
        write_file(placed, "old");
        ASSERT_TRUE(SetFileAttributesA(placed.c_str(), attributes));
        EXPECT_EQ(install("16368,0,member,placed,out\n", {{"member", "new"}}), Status::Success);
        EXPECT_EQ(read_file(placed), "new");
        EXPECT_EQ(GetFileAttributesA(placed.c_str()) & attributes, 0U);
    }
}

// The second member goes to another folder than the first, onto a file whose name differs from
// the line's in case alone.
TEST_F(CabinetPasses, ClearsInEachFolderJustTheFileThatAMemberReplaces) {
    const std::string held = "C:\\windows\\out\\held\\PLACED";
    // A bystander in the same folder: its attributes must survive, since no member goes there.
    const std::string beside = "C:\\windows\\out\\held\\desktop.ini";
    write_file(held, "old");
    write_file(beside, "kept");
    ASSERT_TRUE(SetFileAttributesA(held.c_str(), FILE_ATTRIBUTE_READONLY));
    constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesA(beside.c_str(), kHiddenSystem));
    EXPECT_EQ(install("16368,0,first,first,out\\new\n16368,0,second,placed,out\\held\n",
                      {{"first", "1"}, {"second", "new"}}),
              Status::Success);
    EXPECT_EQ(read_file(held), "new");
    EXPECT_EQ(GetFileAttributesA(held.c_str()) & FILE_ATTRIBUTE_READONLY, 0U);
    // Compares both bits, so losing either one of them fails.
    EXPECT_EQ(GetFileAttributesA(beside.c_str()) & kHiddenSystem, kHiddenSystem);
}

// The folder lists in an order of the file system's: whichever of them comes last, each file in the
// way among many others is cleared, and no other member's name is looked up. (Wine's SetupAPI
// writes a member over the start of a file that is there, so the contents keep their length.)
TEST_F(CabinetPasses, ClearsEachFileInTheWayAmongManyWithoutLookingUpTheOthers) {
    const std::string folder = "C:\\windows\\out\\";
    for (int number = 0; number < 24; ++number) {
        write_file(folder + "ordinary" + std::to_string(number), "kept");
    }
    // Each file blocks by a different attribute, and each name differs in case from the one in its
    // line.
    const std::pair<const char*, DWORD> in_the_way[] = {{"Placed", FILE_ATTRIBUTE_READONLY},
                                                        {"HIDDEN.DLL", FILE_ATTRIBUTE_HIDDEN},
                                                        {"sys.dat", FILE_ATTRIBUTE_SYSTEM}};
    for (const auto& [name, attributes] : in_the_way) {
        write_file(folder + name, "old");
        ASSERT_TRUE(SetFileAttributesA((folder + name).c_str(), attributes));
    }
    std::vector<std::string> looked_up;
    // Put in place after the files are prepared, so it records just what the install looks up in
    // this folder.
    const REPLACED(GetFileAttributesA) watched{[&](const char* path) {
        if (std::string_view(path).starts_with(folder)) {
            looked_up.emplace_back(path);
        }
        return GetFileAttributesA(path);
    }};
    EXPECT_EQ(install("16368,0,a,placed,out\n16368,0,b,hidden.dll,out\n16368,0,c,SYS.DAT,out\n"
                      "16368,0,d,new,out\n",
                      {{"a", "one"}, {"b", "two"}, {"c", "six"}, {"d", "ten"}}),
              Status::Success);
    EXPECT_EQ(read_file(folder + "Placed"), "one");
    EXPECT_EQ(read_file(folder + "HIDDEN.DLL"), "two");
    EXPECT_EQ(read_file(folder + "sys.dat"), "six");
    EXPECT_EQ(read_file(folder + "new"), "ten");
    EXPECT_EQ(read_file(folder + "ordinary0"), "kept");
    // The three names as the lines spell them. The file "new" is missing from the list because the
    // folder's listing already shows that nothing is in its way.
    EXPECT_THAT(looked_up,
                ElementsAre(folder + "placed", folder + "hidden.dll", folder + "SYS.DAT"));
}

// Windows also takes a file by its short name, drops dots and spaces at the end of a name, and
// follows a separator into another folder: each member still goes over the file that it names. (The
// lines are in the ANSI code page, 1252 here, and the test's paths in UTF-8.)
TEST_F(CabinetPasses, ClearsTheFileInTheWayByEachSpellingThatWindowsTakes) {
    const std::string folder = "C:\\windows\\out\\";
    const std::string long_name = folder + "Long file name.dat";
    write_file(long_name, "old");
    WIN32_FIND_DATAA found;
    ASSERT_TRUE(kvl::Search(FindFirstFileA(long_name.c_str(), &found)));
    // The short name is taken from the file system, as the form it gives cannot be foretold. It
    // may be empty on a volume that keeps none, which the assertion below catches.
    const std::string short_name = found.cAlternateFileName;
    ASSERT_FALSE(short_name.empty());
    // The first string is the file on disk, the second the spelling in the line. "trailing. "
    // loses its dot and space, and the last pair also differs in case: a capital umlaut in UTF-8
    // against the small one in code page 1252.
    const struct {
        std::string file;
        std::string target;
    } cases[] = {{long_name, short_name},
                 {folder + "Trailing", "trailing. "},
                 {folder + "sub\\inner", "sub\\inner"},
                 {folder + "\xC3\x84rger", "\xE4rger"}};
    for (const auto& [file, target] : cases) {
        SCOPED_TRACE(target);
        write_file(file, "old");
        // Goes through the wide function because the path is UTF-8, which the ANSI call would
        // misread for the umlaut.
        ASSERT_TRUE(SetFileAttributesW(native(file).c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(install("16368,0,member," + target + ",out\n", {{"member", "new"}}),
                  Status::Success);
        EXPECT_EQ(read_file(file), "new");
    }
}

// Each level of a member's folder is created once for all the members that go there, and a folder
// that the pass has just made holds nothing to list.
TEST_F(CabinetPasses, CreatesEachTargetFolderOncePerPass) {
    // Looking up a path that was not created gives 0, so the checks for 1 below catch both a
    // missing and a repeated call.
    std::map<std::string, int> created;
    const REPLACED(CreateDirectoryA) counted{[&](const char* path, SECURITY_ATTRIBUTES* security) {
        ++created[path];
        return CreateDirectoryA(path, security);
    }};
    std::vector<std::string> listed;
    const REPLACED(FindFirstFileA) watched{[&](const char* pattern, WIN32_FIND_DATAA* found) {
        listed.emplace_back(pattern);
        return FindFirstFileA(pattern, found);
    }};
    // The folder out\one is used again after out\two, so remembering just the last folder would
    // create it twice.
    EXPECT_EQ(install("16368,0,a,a,out\\one\n16368,0,b,b,out\\two\n16368,0,c,c,out\\one\n",
                      {{"a", "1"}, {"b", "2"}, {"c", "3"}}),
              Status::Success);
    EXPECT_EQ(read_file("C:\\windows\\out\\one\\c"), "3");
    EXPECT_EQ(created["C:\\windows\\out\\one"], 1);
    EXPECT_EQ(created["C:\\windows\\out\\two"], 1);
    // The parent of both folders is also created just once.
    EXPECT_EQ(created["C:\\windows\\out"], 1);
    EXPECT_THAT(listed, testing::Not(testing::Contains("C:\\windows\\out\\two\\*")));
}

// What a folder that cannot be listed holds is unknown, so each member's file there is looked up.
TEST_F(CabinetPasses, PlacesAMemberOverAReadOnlyFileInAFolderThatCannotBeListed) {
    const std::string placed = "C:\\windows\\out\\placed";
    write_file(placed, "old");
    ASSERT_TRUE(SetFileAttributesA(placed.c_str(), FILE_ATTRIBUTE_READONLY));
    const REPLACED(FindFirstFileA) unlisted{[](const char* pattern, WIN32_FIND_DATAA* found) {
        // Just the listing of the target folder fails. Other searches go through, so that the rest
        // of the install is not disturbed.
        return std::string_view(pattern) == "C:\\windows\\out\\*"
                   ? failing(INVALID_HANDLE_VALUE, ERROR_NO_SYSTEM_RESOURCES)()
                   : FindFirstFileA(pattern, found);
    }};
    EXPECT_EQ(install("16368,0,member,placed,out\n", {{"member", "new"}}), Status::Success);
    EXPECT_EQ(read_file(placed), "new");
}

TEST_F(CabinetPasses, OnlyWindows98AndMeKeepAnInstalledCopyThatIsNewEnough) {
    // The installed copy lies in "live", the last field of the line, while the member would be
    // placed in "out".
    write_file("C:\\windows\\live\\v.dll", read_file(built_file("quords_module.dll")));
    process_flags.verbose_log = true;
    open_setup_log();
    // On Windows 98 and Me an equal or lower version in the line keeps the installed copy, and so
    // does -1. The higher 1896 is extracted, and so is 0 although it is lower. Windows 10 extracts
    // even when the versions are equal.
    const struct {
        WindowsVersion system;
        const char* version;  // The installed copy's is 0x767, 1895.
        bool extracted;
    } cases[] = {{kWindows98, "1895.0", false}, {kWindowsMe, "1894", false},
                 {kWindows98, "-1", false},     {kWindows98, "1896", true},
                 {kWindows98, "0", true},       {kWindows10, "1895", true}};
    for (const auto& [system, version, extracted] : cases) {
        const FakeWindows other(system);
        EXPECT_EQ(install(std::string("16374,") + version + ",v,v.dll,out,live\n", {{"v", "x"}}),
                  Status::Success);
        // Deleting succeeds only if the member was placed, so the call both checks the result and
        // clears the way for the next case.
        EXPECT_EQ(DeleteFileA("C:\\windows\\out\\v.dll") != FALSE, extracted) << version;
    }
    // The log gives the installed version in hexadecimal and the cabinet's as the line spells it.
    EXPECT_THAT(setup_log(), HasSubstr("]File v.dll ver 767 CabFileVer 1895.0 "));
    EXPECT_THAT(setup_log(), HasSubstr("]File v.dll ver 767 CabFileVer -1 "));
}

TEST_F(CabinetPasses, Windows98PlacesAndLogsAMemberByItsAnsiPath) {
    const FakeWindows old(kWindows98);
    open_setup_log();
    // The line holds the ANSI byte 0xE9. The file is found by its UTF-8 name, while the log keeps
    // the ANSI byte.
    ASSERT_EQ(install("6,0,member,caf\xE9.sys,out\n", {{"member", "x"}}), Status::Success);
    EXPECT_EQ(read_file("C:\\windows\\out\\café.sys"), "x");
    EXPECT_THAT(setup_log(), HasSubstr("]FileInCabinet member "));
    EXPECT_THAT(setup_log(), HasSubstr("]Extracted C:\\windows\\out\\caf\xE9.sys "));
}

TEST_F(CabinetPasses, InstallFailsWhenItHasItsLinesButMayLackFiles) {
    const NamedBytes lines{"0pdc.txt", "16368,0,file,file,out\n"};
    // The list comes first in the cabinet and the file is large, so the cut at 70,000 bytes below
    // leaves the list whole and damages the file.
    const std::string cabinet = cabinet_of({lines, {"file", std::string(100'000, 'x')}});
    // The reason is expected right after the cabinet's name. An empty reason accepts whatever
    // follows.
    const auto expect_failure = [](Status status, const char* reason) {
        EXPECT_EQ(status, Status::Failure);
        EXPECT_EQ(last_error().code, Error::UnpackCabinet);
        EXPECT_THAT(last_error().message.data(), HasSubstr(std::string("qzk01.cab. ") + reason));
    };
    expect_failure(run(Action::Install, cabinet.substr(0, 70'000)), "");
    {
        write_file("C:\\windows\\out\\file", "old");
        // Holds the target open while the install runs, so that it cannot be replaced.
        const kvl::Handle lock = lock_file("C:\\windows\\out\\file");
        expect_failure(run(Action::Install, cabinet), "Sharing violation");
    }
    // The list is unpacked but cannot be opened. That is a failure, unlike a list that does not
    // arrive, with which the next test still expects Success.
    const REPLACED(_wfopen) unreadable{[](const wchar_t* path, const wchar_t* mode) {
        return mode[0] == L'r' ? (SetLastError(ERROR_ACCESS_DENIED), nullptr) : _wfopen(path, mode);
    }};
    expect_failure(run(Action::Install, cabinet), "Access denied");
}

TEST_F(CabinetPasses, LinesThatDoNotArriveWholeAreLeftOut) {
    const std::pair<Action, const char*> cases[] = {{Action::Install, "0pdc.txt"},
                                                    {Action::GetInfo, "0pdc.txt"},
                                                    {Action::Uninstall, "udt.txt"}};
    for (const auto& [action, name] : cases) {
        const std::string cabinet = cabinet_of({{name, std::string(100'000, '\n')}});
        // The cut leaves a list that starts but does not end, and the second text is no cabinet at
        // all. Neither may leave a partial list in the work folder, where a later step could take
        // it for a whole one.
        for (const std::string& damaged : {cabinet.substr(0, 70'000), std::string("no cabinet")}) {
            EXPECT_EQ(run(action, damaged), Status::Success);
            EXPECT_THAT(names_in(work->path()), ElementsAre("qzk01.cab"));
        }
    }
}

}  // namespace
}  // namespace quords
