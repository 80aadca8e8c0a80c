#include "cvwcommon/files/files.h"

#include <gmock/gmock.h>
#include <sddl.h>
#include <winternl.h>

#include "cvwcommon/administrator.h"
#include "cvwcommon/child_process.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/files/private_folder.h"
#include "cvwcommon/files/temp_folder.h"
#include "runtime/entry_point.h"
#include "tests/support/fake_windows.h"
#include "tests/support/files.h"
#include "tests/support/replace.h"
#include "tests/support/virtual_clock.h"

namespace quords {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

void set_temp_folder(const std::string& folder) {
    test::make_folder(folder);
    SetEnvironmentVariableW(L"TMP", utf8_to_wide(folder)->c_str());
}

TEST(TempFolder, PathsAreUtf8OnNtAndAnsiOnWindows98) {
    set_temp_folder("C:\\é");
    ASSERT_NE(qzks_OpenTraceFile("C:\\trace.txt"), nullptr);
    const std::pair<test::WindowsVersion, std::string> systems[] = {
        {test::kWindows10, "C:\\é\\"},
        {test::kWindows98, "C:\\\xE9\\"},
    };
    PathBuffer folder{};
    for (const auto& [version, expected] : systems) {
        const test::FakeWindows windows(version);
        EXPECT_EQ(qzks_GetTempPath(folder), expected.size() + 1);
        EXPECT_EQ(folder.data(), expected);

        const std::string path = expected + "file";
        std::fputs("abc", qzks_OpenFile(path, "w").get());
        EXPECT_EQ(test::read_file("C:\\é\\file"), "abc");
        kvl_stat_t status{};
        EXPECT_EQ(qzks_StatFile(path, status), 0);
        EXPECT_THAT(status, testing::FieldsAre(testing::_, testing::Gt(0), 3, kvl::kModeFile));
        EXPECT_EQ(qzks_DeleteFile(path), 0);
        EXPECT_EQ(qzks_DeleteFile(path), -1);
        EXPECT_EQ(qzks_StatFile(path, status), -1);

        EXPECT_THAT(WorkFolder().path(), StartsWith(expected));
        EXPECT_THAT(test::names_in("C:\\é"), IsEmpty());
    }
    EXPECT_THAT(
        test::read_file("C:\\trace.txt"),
        StartsWith(
            "got temp path C:\\é\\\r\nno convert fopen kvl C:\\é\\file\r\ncall _stat for C:\\é\\file\r\n"));

    EXPECT_EQ(qzks_GetTempPath(std::span(folder).first(6)), 0U);
    SetEnvironmentVariableA("TMP", "C:\\missing");
    qzks_GetTempPath(folder);
    EXPECT_STREQ(folder.data(), "C:\\windows\\");
}

TEST(WorkFolder, EachCallGetsANewFolderThatIsGoneAfterwards) {
    set_temp_folder("C:\\temp");
    test::write_file("C:\\temp\\0pdc.txt", "planted");
    EXPECT_FALSE(qzks_OpenTempFile("0pdc.txt", "r"));
    {
        const WorkFolder outer;
        ASSERT_TRUE(outer);
        EXPECT_FALSE(qzks_OpenTempFile("0pdc.txt", "r"));
        EXPECT_THAT(last_error().message.data(),
                    StartsWith("OPEN file " + outer.path() + "0pdc.txt processing error."));
        test::write_file(work_path("0pdc.txt"), "ours");
        // The name leaves room for the temp folder's path.
        EXPECT_LE(outer.path().size(), std::string_view("C:\\temp\\qz12345678\\").size());
        {
            const WorkFolder inner;
            EXPECT_NE(inner.path(), outer.path());
            EXPECT_FALSE(qzks_OpenTempFile("0pdc.txt", "r"));
        }
        EXPECT_TRUE(qzks_OpenTempFile("0pdc.txt", "r"));
        qzks_DeleteTempFile("0pdc.txt");
        EXPECT_THAT(test::names_in(outer.path()), IsEmpty());

        EXPECT_FALSE(MoveFileA(outer.path().c_str(), "C:\\temp\\swapped"));
        test::write_file(work_path("read-only"), "");
        SetFileAttributesA(work_path("read-only").c_str(), FILE_ATTRIBUTE_READONLY);
    }
    EXPECT_THAT(test::names_in("C:\\temp"), ElementsAre("0pdc.txt"));
}

// Lets a test act just before and just after each attempt to make a work folder in C:\temp.
class AroundCreation {
public:
    std::function<void(const std::string& path, OBJECT_ATTRIBUTES&)> before = [](auto&&...) {};
    std::function<void(const std::string& path)> after = [](auto&&) {};

private:
    REPLACED(NtCreateFile) create_{[this](HANDLE* folder, ACCESS_MASK access,
                                          OBJECT_ATTRIBUTES* object, auto... rest) {
        KVL_ENTRY_POINT(NtCreateFile);
        NtCreateFile.bind(GetModuleHandleA("ntdll"));
        const wchar_t* const name = object->ObjectName->Buffer;
        const std::string path =
            "C:\\temp\\" + std::string(name, name + object->ObjectName->Length / sizeof(wchar_t));
        before(path, *object);
        const NTSTATUS status = NtCreateFile(folder, access, object, rest...);
        after(path);
        return status;
    }};
};

TEST(WorkFolder, AFolderThatSomeoneElseMadeIsNeverUsedOrEmptied) {
    set_temp_folder("C:\\temp");
    std::vector<std::string> planted;
    std::size_t wins = 1;
    AroundCreation race;
    race.before = [&](const std::string& path, auto&) {
        if (planted.size() < wins) {
            test::write_file(planted.emplace_back(path + "\\0pdc.txt"), "planted");
        }
    };
    {
        const WorkFolder folder;
        ASSERT_TRUE(folder);
        EXPECT_FALSE(qzks_OpenTempFile("0pdc.txt", "r"));
    }
    {
        wins = SIZE_MAX;
        qzks_ClearLastError();
        const WorkFolder folder;
        EXPECT_FALSE(folder);
        EXPECT_EQ(last_error().code, Error::FileProcessing);
        EXPECT_EQ(last_error().windows_error, ERROR_ALREADY_EXISTS);
        EXPECT_EQ(work_path("0pdc.txt"), "");
    }
    EXPECT_THAT(planted, testing::Each(testing::Truly(test::exists)));
}

TEST(WorkFolder, CannotBeSwappedFromItsFirstMomentUntilItsFilesAreGone) {
    set_temp_folder("C:\\temp");
    std::string path;
    std::vector<DWORD> answers;
    const auto try_to_swap = [&] {
        answers.push_back(MoveFileA(path.c_str(), "C:\\temp\\swapped") ? 0 : GetLastError());
    };
    AroundCreation race;
    race.after = [&](const std::string& made) {
        path = made;
        try_to_swap();
    };
    kvl::Handle scanner;
    const test::VirtualClock clock([&] {
        scanner.reset();
        try_to_swap();
    });
    {
        const WorkFolder folder;
        test::write_file(work_path("scanned"), "");
        scanner = test::lock_file(work_path("scanned"));
    }
    EXPECT_THAT(answers, ElementsAre(ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION));
    EXPECT_THAT(test::names_in("C:\\temp"), IsEmpty());
}

TEST(WorkFolder, OnlyAdministratorsSystemAndAnUnelevatedCallerGetRights) {
    // Wine does not read a folder's rights back, so they are taken as they are handed to it.
    std::string rights;
    AroundCreation watch;
    watch.before = [&](const std::string&, OBJECT_ATTRIBUTES& object) {
        kvl::LocalBlock<char> text;
        ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
            std::exchange(object.SecurityDescriptor, nullptr), SDDL_REVISION_1,
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, text.put(), nullptr));
        rights = text.get();
    };
    const std::string privileged = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    EXPECT_TRUE(qzks_IsAdmin());
    EXPECT_TRUE(WorkFolder());
    EXPECT_EQ(rights, "O:BA" + privileged);

    const test::PlainUser user;
    EXPECT_FALSE(qzks_IsAdmin());
    EXPECT_TRUE(WorkFolder());
    EXPECT_THAT(rights, StartsWith(privileged + "(A;OICI;FA;;;S-1-5-21-"));
    EXPECT_EQ(std::ranges::count(rights, '('), 3);
}

// A second process, started only to hold what is handed to it until it is killed.
class SecondProcess {
public:
    SecondProcess() {
        std::array<wchar_t, MAX_PATH> program{};
        GetModuleFileNameW(nullptr, program.data(), MAX_PATH);
        STARTUPINFOW startup{.cb = sizeof(startup)};
        PROCESS_INFORMATION started{};
        EXPECT_TRUE(CreateProcessW(program.data(), nullptr, nullptr, nullptr, FALSE,
                                   CREATE_SUSPENDED, nullptr, nullptr, &startup, &started));
        process_.reset(started.hProcess);
        thread_.reset(started.hThread);
    }
    SecondProcess(const SecondProcess&) = delete;
    SecondProcess& operator=(const SecondProcess&) = delete;
    ~SecondProcess() { kill(); }

    // Moves the handle into the process.
    void hold(kvl::Handle handle) {
        HANDLE theirs = nullptr;
        EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), handle.release(), process_.get(), &theirs,
                                    0, FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    }

    void kill() {
        if (process_) {
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), INFINITE);
            process_.reset();
        }
    }

private:
    kvl::Handle process_;
    kvl::Handle thread_;
};

// A work folder with files, as a call leaves it: its handle is open while the call runs.
kvl::Handle work_folder_of_a_call(const std::string& name) {
    kvl::Handle folder = create_private_folder(L"C:\\temp", utf8_to_wide(name).value());
    EXPECT_TRUE(folder);
    for (const char* file : {"qzk01.cab", "0pdc.txt", "udt.txt"}) {
        test::write_file("C:\\temp\\" + name + "\\" + file, "work");
    }
    return folder;
}

TEST(WorkFolder, OnlyThoseThatKilledCallsLeftAreRemoved) {
    set_temp_folder("C:\\temp");
    open_setup_log();
    work_folder_of_a_call("qz1a2b3c4d");
    SetFileAttributesA("C:\\temp\\qz1a2b3c4d\\udt.txt", FILE_ATTRIBUTE_READONLY);
    SecondProcess running_call;
    running_call.hold(work_folder_of_a_call("qz5e"));
    test::write_file("C:\\temp\\linked\\theirs", "");
    test::make_folder_link("C:\\temp\\qz77", "C:\\temp\\linked");
    const std::vector<std::string> not_ours = {"qz123456789", "qzA1", "qzg", "qz"};
    for (const std::string& name : not_ours) {
        test::write_file("C:\\temp\\" + name + "\\theirs", "");
    }
    test::write_file("C:\\temp\\qz88\\inner\\theirs", "");
    work_folder_of_a_call("qz99");
    const kvl::Handle scanner = test::lock_file("C:\\temp\\qz99\\0pdc.txt");

    reclaim_work_folders();
    EXPECT_FALSE(test::exists("C:\\temp\\qz1a2b3c4d"));
    EXPECT_THAT(test::names_in("C:\\temp\\qz5e"), ElementsAre("0pdc.txt", "qzk01.cab", "udt.txt"));
    EXPECT_THAT(test::names_in("C:\\temp\\qz77"), ElementsAre("theirs"));
    EXPECT_THAT(test::names_in("C:\\temp\\linked"), ElementsAre("theirs"));
    for (const std::string& name : not_ours) {
        EXPECT_TRUE(test::exists("C:\\temp\\" + name + "\\theirs")) << name;
    }
    EXPECT_TRUE(test::exists("C:\\temp\\qz88\\inner\\theirs"));
    EXPECT_THAT(test::names_in("C:\\temp\\qz99"), ElementsAre("0pdc.txt"));
    EXPECT_THAT(test::setup_log(),
                testing::HasSubstr("could not remove the work folder C:\\temp\\qz99: error 145"));

    running_call.kill();
    reclaim_work_folders();
    EXPECT_FALSE(test::exists("C:\\temp\\qz5e"));
}

// The call that held a listed folder ends, and removes it, before the folder is looked at.
TEST(WorkFolder, AFolderThatItsCallRemovedMeanwhileIsNoFailure) {
    set_temp_folder("C:\\temp");
    open_setup_log();
    kvl::Handle running = work_folder_of_a_call("qz6");
    const REPLACED(CreateFileW) ended{[&](const wchar_t* path, auto... rest) {
        if (running && std::wstring_view(path) == L"C:\\temp\\qz6") {
            for (const char* file : {"qzk01.cab", "0pdc.txt", "udt.txt"}) {
                DeleteFileA((std::string("C:\\temp\\qz6\\") + file).c_str());
            }
            running.reset();
            RemoveDirectoryW(path);
        }
        return CreateFileW(path, rest...);
    }};
    reclaim_work_folders();
    EXPECT_FALSE(test::exists("C:\\temp\\qz6"));
    EXPECT_THAT(test::setup_log(), testing::Not(testing::HasSubstr("could not remove")));
}

// Whoever made a folder may turn it into a junction once it is empty, while a handle holds it: once
// it has been listed, paths through `folder` reach `target`'s files, as through a junction.
class TurnedIntoJunction {
public:
    TurnedIntoJunction(std::wstring folder, std::wstring target)
        : folder_(std::move(folder) + L"\\"), target_(std::move(target) + L"\\") {}

private:
    std::wstring through(const wchar_t* path) {
        std::wstring reached = path;
        if (!reached.starts_with(folder_)) {
            return reached;
        }
        if (std::exchange(listed_, true)) {
            reached.replace(0, folder_.size(), target_);
        }
        return reached;
    }

    std::wstring folder_;
    std::wstring target_;
    bool listed_ = false;
    REPLACED(FindFirstFileW) list_{[this](const wchar_t* pattern, WIN32_FIND_DATAW* found) {
        return FindFirstFileW(through(pattern).c_str(), found);
    }};
    REPLACED(CreateFileW) open_{[this](const wchar_t* path, auto... rest) {
        return CreateFileW(through(path).c_str(), rest...);
    }};
    REPLACED(SetFileAttributesW) mark_{[this](const wchar_t* path, DWORD attributes) {
        return SetFileAttributesW(through(path).c_str(), attributes);
    }};
    REPLACED(DeleteFileW) delete_{
        [this](const wchar_t* path) { return DeleteFileW(through(path).c_str()); }};
};

TEST(WorkFolder, AStaleFolderTurnedIntoAJunctionLeavesWhatItReachesAlone) {
    set_temp_folder("C:\\temp");
    open_setup_log();
    test::write_file("C:\\temp\\qz5\\bait", "");
    for (const char* file : {"C:\\precious\\a.sys", "C:\\precious\\bait"}) {
        test::write_file(file, "theirs");
    }
    SetFileAttributesA("C:\\precious\\a.sys", FILE_ATTRIBUTE_READONLY);
    {
        const TurnedIntoJunction junction(L"C:\\temp\\qz5", L"C:\\precious");
        reclaim_work_folders();
    }
    EXPECT_THAT(test::names_in("C:\\precious"), ElementsAre("a.sys", "bait"));
    EXPECT_NE(GetFileAttributesA("C:\\precious\\a.sys") & FILE_ATTRIBUTE_READONLY, 0U);
    EXPECT_THAT(test::setup_log(),
                testing::HasSubstr("could not remove the work folder C:\\temp\\qz5: error 145"));
}

TEST(CopyFile, MakesItsFolderReplacesAReadOnlyHiddenOrSystemFileAndLeavesTheReasonOfAFailure) {
    const std::string target = "C:\\Program Files\\a\\b\\new.exe";
    const auto copy = [](const char* name) {
        return qzks_CopyFile(name, "new.exe", "..\\Program Files\\a\\b", "stage");
    };
    test::write_file("C:\\windows\\stage\\one", "1");
    EXPECT_TRUE(copy("one"));
    constexpr DWORD kInTheWay =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN},
                                   DWORD{FILE_ATTRIBUTE_SYSTEM}, kInTheWay}) {
        const std::string content = std::to_string(attributes);
        test::write_file("C:\\windows\\stage\\one", content);
        ASSERT_TRUE(SetFileAttributesA(target.c_str(), attributes | FILE_ATTRIBUTE_ARCHIVE));
        EXPECT_TRUE(copy("one")) << attributes;
        EXPECT_EQ(test::read_file(target), content);
        EXPECT_EQ(GetFileAttributesA(target.c_str()) & kInTheWay, 0U) << attributes;
    }

    EXPECT_FALSE(copy("missing"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    const kvl::Handle in_use = test::lock_file(target);
    EXPECT_FALSE(copy("one"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST(TouchFile, SetsTheWriteTimeOfAnExistingFileOnly) {
    REPLACED(GetSystemTimeAsFileTime) clock{[](FILETIME* now) {
        *now = std::bit_cast<FILETIME>(116444736000000000 + 10'000'000'000'000'000);
    }};
    EXPECT_FALSE(qzks_TouchFile(L"C:\\file"));
    test::write_file("C:\\file", "abc");
    EXPECT_TRUE(qzks_TouchFile(L"C:\\file"));
    kvl_stat_t status{};
    qzks_StatFile("C:\\file", status);
    EXPECT_EQ(status.mtime, 1'000'000'000U);
    EXPECT_EQ(status.size, 3U);
}

TEST(ChildProcess, RunsExactlyTheNamedProgram) {
    EXPECT_EQ(wait_for_exit(start_process(system_folder() + "\\cmd.exe", "other.exe /c exit 7",
                                          {.hidden = true})),
              7U);
    EXPECT_FALSE(start_process("C:\\missing.exe", "cmd.exe /c exit 7"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(wait_for_exit(kvl::Handle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE,
                                                    GetCurrentProcessId())),
                            0),
              std::nullopt);
}

}  // namespace
}  // namespace quords
