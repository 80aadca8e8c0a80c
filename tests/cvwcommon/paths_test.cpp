#include "cvwcommon/files/paths.h"

#include <gmock/gmock.h>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/common_folders.h"
#include "cvwcommon/files/folder_chain.h"
#include "cvwcommon/this_module.h"
#include "tests/support/fake_windows.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/replace.h"

namespace quords {
namespace {

constexpr char kWindowsKey[] = R"(SOFTWARE\Microsoft\Windows\CurrentVersion)";

TEST(Paths, LeadingDotsClimbFromTheBaseButNotAboveTheDrive) {
    const struct {
        std::string base;
        std::string_view relative;
        const char* resolved;  // The base and the rest; null when it is refused.
    } cases[] = {
        {R"(C:\Windows)", R"(system32\..\x)", R"(C:\Windows|system32\..\x)"},
        {R"(C:\Windows)", R"(..\Program Files\x)", R"(C:|Program Files\x)"},
        {R"(C:\a\b\\)", R"(.\..\.\x)", R"(C:\a|x)"},
        {R"(C:\Windows)", ".hidden", R"(C:\Windows|hidden)"},
        {R"(C:\Windows)", "..", R"(C:\Windows|.)"},
        {R"(C:\Windows)", R"(..\..\x)", nullptr},
    };
    for (auto [base, relative, resolved] : cases) {
        SCOPED_TRACE(relative);
        ASSERT_EQ(qzks_ResolveTargetPath(base, relative), resolved != nullptr);
        if (resolved != nullptr) {
            EXPECT_EQ(base + '|' + std::string(relative), resolved);
        }
    }
    EXPECT_EQ(resolve_line_folder(R"(..\x)"), R"(C:\x)");
    EXPECT_EQ(resolve_line_folder(R"(..\..\x)"), R"(C:\..\..\x)");

    for (auto [path, expected] :
         {std::pair<std::string, const char*>{"", ""}, {"a\\", "a\\"}, {"a/", "a/"}, {"a", "a/"}}) {
        qzks_AddTrailingSlash(path);
        EXPECT_EQ(path, expected);
    }
}

TEST(Paths, TheWindowsFolderIsTheSystemFoldersParentOrNothing) {
    PathBuffer buffer{};
    EXPECT_EQ(qzks_GetWindowsDirectory(buffer), 10U);
    EXPECT_EQ(windows_path("a", "b"), R"(C:\windows\a\b)");
    EXPECT_EQ(qzks_GetWindowsDirectory(std::span(buffer).first(12)), 0U);

    REPLACED(GetSystemDirectoryA) unknown{test::returning(0U)};
    EXPECT_EQ(windows_path("a") + windows_path("a", "b") + resolve_line_folder("a"), "");
}

TEST(Paths, TheModulesPathIsWholeOrAnError) {
    std::string path;
    EXPECT_EQ(qzks_GetModulePath(path), Error{5});
    EXPECT_THAT(last_error().message.data(), testing::HasSubstr("quords_windows_x64.dll"));

    this_module = GetModuleHandleA(nullptr);
    std::wstring name = L"C:\\é.dll";
    REPLACED(GetModuleFileNameW) named{[&](HMODULE, wchar_t* buffer, DWORD size) {
        return static_cast<DWORD>(
            std::min<std::size_t>(wcsncpy(buffer, name.c_str(), size) ? name.size() : 0, size));
    }};
    EXPECT_EQ(qzks_GetModulePath(path), Error::None);
    EXPECT_EQ(path, "C:\\é.dll");
    for (const std::wstring& too_long : {std::wstring(260, L'a'), std::wstring(130, L'é')}) {
        name = too_long;
        EXPECT_EQ(qzks_GetModulePath(path), Error{9});
    }

    const test::FakeWindows windows(test::kWindows98);
    EXPECT_EQ(qzks_GetModulePath(path), Error::None);
    EXPECT_EQ(path, module_file_name(nullptr));
}

TEST(FolderChain, OnlyWhatThisCallCreatedIsTakenBack) {
    EXPECT_TRUE(qzks_CreatePathDirs(R"(C:\old\a\b)"));
    EXPECT_TRUE(test::exists(R"(C:\old\a\b)"));
    EXPECT_FALSE(qzks_CreatePathDirs("no backslash"));

    EXPECT_FALSE(qzks_CreatePathDirs(R"(C:\new\a\bad?\c)"));
    EXPECT_FALSE(test::exists(R"(C:\new)"));
    EXPECT_FALSE(qzks_CreatePathDirs(R"(C:\old\a\b\new\bad?\c)")) << "though C:\\old was there";
    EXPECT_THAT(test::names_in(R"(C:\old\a)"), testing::ElementsAre("b"));
    EXPECT_THAT(test::names_in(R"(C:\old\a\b)"), testing::IsEmpty());

    EXPECT_TRUE(qzks_CreatePathDirs(R"(C:\new\bad?)"));
    EXPECT_TRUE(test::exists(R"(C:\new)"));
}

// Siblings cost one creation each once their parent is known, and a parent that has gone since
// is made again.
TEST(FolderChain, ChainsThatShareLevelsCreateEachOnce) {
    std::vector<std::string> created;
    const REPLACED(CreateDirectoryA) counted{[&](const char* path, SECURITY_ATTRIBUTES* security) {
        created.emplace_back(path);
        return CreateDirectoryA(path, security);
    }};
    FolderChains chains;
    EXPECT_FALSE(chains.create(R"(C:\shared\a)")) << "made by the chain, not known to be new";
    EXPECT_TRUE(chains.create(R"(C:\shared\b)"));
    EXPECT_THAT(created, testing::ElementsAre(R"(C:\shared)", R"(C:\shared\a)", R"(C:\shared\b)"));
    EXPECT_FALSE(chains.create(R"(C:\shared\b)")) << "there already";

    ASSERT_TRUE(RemoveDirectoryA(R"(C:\shared\b)") && RemoveDirectoryA(R"(C:\shared\a)") &&
                RemoveDirectoryA(R"(C:\shared)"));
    EXPECT_FALSE(chains.create(R"(C:\shared\c)"));
    EXPECT_TRUE(test::exists(R"(C:\shared\c)"));
    EXPECT_FALSE(chains.create(R"(C:\bad?\d)"));
}

TEST(CommonFolders, EachSourceThatIsMissingOrTooLongGivesWayToTheNext) {
    const struct {
        void (*get)(std::span<char>);
        const char* value;
        const wchar_t* variable;
        std::string fallback;
    } folders[] = {
        {qzks_GetCommonFilesX86, "CommonFilesDir (x86)", L"CommonProgramFiles(x86)",
         "c:/Program Files (x86)/Common Files"},
        {qzks_GetCommonFiles, "CommonFilesDir", L"CommonProgramFiles",
         "c:/Program Files/Common Files"},
    };
    for (const auto& [get, value, variable, fallback] : folders) {
        std::array<char, 32> path{};
        _wputenv((std::wstring(variable) + L"=D:\\鍵").c_str());
        test::set_value(kWindowsKey, value, REG_BINARY, {"E\0:\0\\\0\xE9\0", 8});
        get(path);
        EXPECT_STREQ(path.data(), "E:\\é") << "the value has no NUL of its own";

        test::set_string(kWindowsKey, value, std::string(32, 'x'));
        get(path);
        EXPECT_STREQ(path.data(), "D:\\鍵");

        _wputenv((std::wstring(variable) + L"=").c_str());
        get(path);
        EXPECT_EQ(path.data(), fallback.substr(0, 31));
    }
}

TEST(CommonFolders, LevelsAreAppendedAndCreatedWithinTheBuffer) {
    test::set_string(kWindowsKey, "CommonFilesDir", R"(C:\Native\)");
    test::set_string(kWindowsKey, "CommonFilesDir (x86)", R"(C:\X86)");
    PathBuffer path{};
    const auto made = [&](bool result) {
        return result && test::exists(path.data()) ? path.data() : "";
    };
    EXPECT_STREQ(made(qzks_MakeSharedFolderX86(path)), "C:/X86/Corvane Shared/QUOR/");
    EXPECT_STREQ(made(qzks_MakeUpdateFolder(path)), "C:/Native/Corvane Shared/QUOR/update/");
    EXPECT_STREQ(made(qzks_MakeSharedFolder(path)), "C:/Native/Corvane Shared/QUOR/");
    EXPECT_STREQ(made(qzks_MakeVqdFolder(path, true)),
                 "C:/Native/Brightmoor Mardoven/Mardoven VQD/");
    EXPECT_TRUE(is_whole_folder(path));

    EXPECT_TRUE(qzks_MakeVqdFolderX86(path, false));
    EXPECT_STREQ(path.data(), "C:/X86/Brightmoor Mardoven/Mardoven VQD/");
    EXPECT_THAT(test::names_in(R"(C:\X86)"), testing::ElementsAre("Corvane Shared"));

    for (const std::size_t size : {12, 23}) {
        const std::span small = std::span(path).first(size);
        qzks_MakeSharedFolderX86(small);
        EXPECT_EQ(path.data(), std::string("C:/X86/Corvane Shared/").substr(0, size - 1));
        EXPECT_FALSE(is_whole_folder(small));
    }
}

}  // namespace
}  // namespace quords
