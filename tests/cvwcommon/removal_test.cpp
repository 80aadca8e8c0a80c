#include "cvwcommon/files/removal.h"

#include <gmock/gmock.h>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/process_flags.h"
#include "tests/support/files.h"
#include "tests/support/folder_swap.h"
#include "tests/support/registry.h"
#include "tests/support/replace.h"
#include "tests/support/unopenable_folders.h"

namespace quords {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

void write_files(const std::string& folder, std::initializer_list<std::string> names) {
    for (const std::string& name : names) {
        test::write_file(folder + '\\' + name, "");
    }
}

// The folder's path is UTF-8.
void set_common_files(const std::string& folder) {
    const std::wstring path = *utf8_to_wide(folder);
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, LR"(SOFTWARE\Microsoft\Windows\CurrentVersion)",
                              L"CommonFilesDir (x86)", REG_SZ, path.c_str(),
                              static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

TEST(Removal, AFoldersFilesGoAndASubfolderKeepsIt) {
    const std::string folder = R"(C:\windows\stage)";
    process_flags.verbose_log = true;
    open_setup_log();
    write_files(folder, {"a", "sub\\b", "z.txt"});
    EXPECT_TRUE(qzks_DeleteFolderFiles("stage"));
    EXPECT_THAT(test::names_in(folder), ElementsAre("sub"));
    EXPECT_THAT(test::setup_log(), HasSubstr("]deleting file " + folder + "\\a ... Ok\n"));
    EXPECT_THAT(test::setup_log(),
                HasSubstr("]ERROR: deleting file " + folder + "\\sub failed with error 5."));
    EXPECT_EQ(qzks_RemoveFolder("stage"), Status::Failure);

    write_files(folder, {"z.txt"});
    EXPECT_FALSE(qzks_ClearAndRemoveFolder(R"(C:\windows\)", "stage"));
    EXPECT_THAT(test::names_in(folder), ElementsAre("sub"));
    EXPECT_TRUE(qzks_ClearAndRemoveFolder(folder, "\\sub"));
    {
        REPLACED(FindNextFileA) broken{test::failing(FALSE, ERROR_NETNAME_DELETED)};
        EXPECT_FALSE(qzks_DeleteFolderFiles("stage"));
    }
    EXPECT_EQ(qzks_RemoveFolder("stage"), Status::Success);
    EXPECT_FALSE(test::exists(folder));

    EXPECT_TRUE(qzks_DeleteFolderFiles("stage"));
    EXPECT_EQ(qzks_RemoveFolder("stage\\sub"), Status::Success);
    EXPECT_TRUE(qzks_ClearAndRemoveFolder(folder, ""));
}

TEST(Removal, ATreeIsEmptiedAroundWhatCannotGo) {
    write_files("C:\\tree", {".dot", "a\\b\\鍵", "a\\busy", "z"});
    {
        const kvl::Handle busy = test::lock_file("C:\\tree\\a\\busy");
        EXPECT_FALSE(qzks_DeleteTree("C:\\tree"));
        EXPECT_THAT(test::names_in("C:\\tree"), ElementsAre("a"));
        EXPECT_THAT(test::names_in("C:\\tree\\a"), ElementsAre("busy"));
    }

    // The listing gives this file a name with more UTF-8 bytes than a search entry holds.
    write_files("C:\\tree", {"long", "z"});
    {
        REPLACED(FindNextFileW) widen{[](HANDLE search, WIN32_FIND_DATAW* entry) {
            const BOOL found = FindNextFileW(search, entry);
            if (found && std::wstring_view(entry->cFileName) == L"long") {
                std::fill_n(entry->cFileName, 100, L'鍵')[0] = L'\0';
            }
            return found;
        }};
        EXPECT_FALSE(qzks_DeleteTree("C:\\tree/"));
        EXPECT_THAT(test::names_in("C:\\tree"), ElementsAre("long"));
    }
    EXPECT_TRUE(qzks_DeleteTree("C:\\tree\\"));
    EXPECT_THAT(test::names_in("C:\\tree"), IsEmpty());
    EXPECT_TRUE(qzks_DeleteTree("C:\\missing"));
}

// Paths below the Windows folder are ANSI, those below Common Files and those that a tree is made
// of UTF-8; a name outside ASCII has a form of its own in each.
TEST(Removal, NamesOutsideAsciiAreTakenInTheFormOfTheirPath) {
    const std::string stage = "C:\\windows\\stagé";
    write_files(stage, {"a"});
    EXPECT_TRUE(qzks_DeleteFolderFiles("stag\xE9"));
    EXPECT_THAT(test::names_in(stage), IsEmpty());
    EXPECT_EQ(qzks_RemoveFolder("stag\xE9"), Status::Success);
    EXPECT_FALSE(test::exists(stage));
    write_files(stage, {"b"});
    EXPECT_TRUE(qzks_ClearAndRemoveFolder("C:\\windows\\", "stag\xE9"));
    EXPECT_FALSE(test::exists(stage));

    write_files("C:\\tree", {"鍵\\b", "é\\c"});
    EXPECT_TRUE(qzks_DeleteTree("C:\\tree"));
    EXPECT_THAT(test::names_in("C:\\tree"), IsEmpty());

    set_common_files("C:\\Común");
    const std::string shared = "C:\\Común\\Corvane Shared\\QUOR";
    write_files(shared, {"lmid\\a.id", "templates\\b.id", "log\\today"});
    EXPECT_TRUE(qzks_ClearLmid());
    qzks_ClearTemplates();
    EXPECT_THAT(test::names_in(shared), ElementsAre("log"));
    qzks_PurgeCommonFolder();
    EXPECT_THAT(test::names_in("C:\\Común"), IsEmpty());

    // Nor is the licence manager's folder made again behind a link there.
    test::make_folder("C:\\theirs");
    test::make_folder_link("C:\\Común\\Corvane Shared", "C:\\theirs");
    qzks_PurgeCommonFolder();
    EXPECT_THAT(test::names_in("C:\\theirs"), IsEmpty());
}

// Only a folder that is not there has nothing to remove: one that cannot be opened may hold
// anything.
TEST(Removal, AFolderThatCannotBeOpenedIsNotRemoved) {
    set_common_files("C:\\Common");
    const std::string stage = R"(C:\windows\stage)";
    const std::string lmid = R"(C:\Common\Corvane Shared\QUOR\lmid)";
    write_files(stage, {"a.id"});
    write_files(lmid, {"b.id"});
    const test::UnopenableFolders refused{LR"(C:\windows\stage)",
                                          LR"(C:\Common\Corvane Shared\QUOR\lmid)"};

    EXPECT_FALSE(qzks_DeleteFolderFiles("stage"));
    EXPECT_EQ(qzks_RemoveFolder("stage"), Status::Failure);
    EXPECT_FALSE(qzks_ClearAndRemoveFolder(R"(C:\windows\)", "stage"));
    EXPECT_FALSE(qzks_DeleteTree(stage));
    EXPECT_FALSE(qzks_DeleteIdFolder(stage));
    EXPECT_FALSE(qzks_ClearLmid());
    EXPECT_TRUE(test::exists(stage + "\\a.id"));
    EXPECT_TRUE(test::exists(lmid + "\\b.id"));
}

// Wine cannot make junctions. Here each folder named "link" or "QUOR" shows as one, so that what it
// holds stands for files outside the tree, and removing it is recorded instead of done.
class Links {
public:
    std::vector<std::wstring> removed;

private:
    static bool is_link(std::wstring_view path) {
        return path.ends_with(L"link") || path.ends_with(L"QUOR") || path.ends_with(L"QUOR/");
    }

    template <class Result>
    static Result marked(Result result, WIN32_FIND_DATAW* entry) {
        entry->dwFileAttributes |= is_link({entry->cFileName, wcsnlen(entry->cFileName, MAX_PATH)})
                                       ? FILE_ATTRIBUTE_REPARSE_POINT
                                       : 0;
        return result;
    }

    REPLACED(FindFirstFileW) first_{[](const wchar_t* pattern, WIN32_FIND_DATAW* entry) {
        return marked(FindFirstFileW(pattern, entry), entry);
    }};
    REPLACED(FindNextFileW) next_{[](HANDLE search, WIN32_FIND_DATAW* entry) {
        return marked(FindNextFileW(search, entry), entry);
    }};
    REPLACED(GetFileAttributesW) attributes_{[](const wchar_t* path) {
        return GetFileAttributesW(path) | (is_link(path) ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    }};
    REPLACED(RemoveDirectoryW) remove_{[this](const wchar_t* path) {
        return is_link(path) ? (removed.emplace_back(path), TRUE) : RemoveDirectoryW(path);
    }};
};

TEST(Removal, ALinkIsRemovedAndNeverEntered) {
    write_files("C:\\tree", {"a", "link\\theirs"});
    Links links;
    EXPECT_TRUE(qzks_DeleteTree("C:\\tree"));
    EXPECT_THAT(links.removed, ElementsAre(L"C:\\tree/link"));
    EXPECT_THAT(test::names_in("C:\\tree"), ElementsAre("link"));
    EXPECT_TRUE(test::exists("C:\\tree\\link\\theirs"));

    set_common_files("C:\\Common");
    write_files("C:\\Common\\Corvane Shared\\QUOR", {"theirs"});
    qzks_PurgeCommonFolder();
    EXPECT_TRUE(test::exists("C:\\Common\\Corvane Shared\\QUOR\\theirs"));
}

// Under Wine a Unix link is a real folder link, though one that RemoveDirectory cannot remove. So
// what shows here is that nothing behind a link is deleted, whether it takes a folder's place or
// stands on the way to one.
TEST(Removal, NothingBehindARealFolderLinkIsTouched) {
    const std::vector<std::string> theirs = {"a.id",
                                             "keep.txt",
                                             "empty\\",
                                             "lmid\\b.id",
                                             "templates\\c.id",
                                             "log\\today",
                                             "QUOR\\lmid\\d.id",
                                             "QUOR\\templates\\e.id"};
    const auto place = [&](const std::string& link, const std::string& target) {
        for (const std::string& name : theirs) {
            name.ends_with('\\') ? test::make_folder(target + '\\' + name)
                                 : test::write_file(target + '\\' + name, "theirs");
        }
        test::make_folder_link(link, target);
    };
    const auto expect_untouched = [&](const std::string& target) {
        for (const std::string& name : theirs) {
            EXPECT_TRUE(test::exists(target + '\\' + name)) << target << '\\' << name;
        }
    };

    place(R"(C:\windows\stage)", R"(C:\theirs\stage)");
    place(R"(C:\windows\way)", R"(C:\theirs\way)");
    EXPECT_TRUE(qzks_DeleteFolderFiles("stage"));
    EXPECT_TRUE(qzks_DeleteFolderFiles("way\\lmid"));
    EXPECT_EQ(qzks_RemoveFolder("way\\empty"), Status::Failure);
    EXPECT_FALSE(qzks_ClearAndRemoveFolder(R"(C:\windows\)", "stage"));
    EXPECT_FALSE(qzks_ClearAndRemoveFolder(R"(C:\windows\)", "way\\empty"));
    EXPECT_FALSE(qzks_DeleteIdFolder(R"(C:\windows\stage)"));
    EXPECT_FALSE(qzks_DeleteIdFolder(R"(C:\windows\stage\)"));
    expect_untouched(R"(C:\theirs\stage)");
    expect_untouched(R"(C:\theirs\way)");

    // The licence manager's folder, and the company's folder above it.
    for (const std::string linked : {"Corvane Shared\\QUOR", "Corvane Shared"}) {
        const std::string common = R"(C:\Common\)" + std::to_string(linked.size());
        const std::string target = R"(C:\theirs\)" + std::to_string(linked.size());
        set_common_files(common);
        place(common + '\\' + linked, target);
        EXPECT_FALSE(qzks_ClearLmid());
        qzks_ClearTemplates();
        qzks_PurgeCommonFolder();
        expect_untouched(target);
    }
}

TEST(Removal, AFolderThatIsListedCannotBeSwappedForALink) {
    enum class Removal { Templates, Purge, StagingFiles };
    const struct {
        const char* name;
        Removal removal;
        std::string listed;
        std::string moved;
    } cases[] = {
        {"templates", Removal::Templates, "Corvane Shared\\QUOR\\templates",
         "Corvane Shared\\QUOR\\templates"},
        {"the way to templates", Removal::Templates, "Corvane Shared\\QUOR\\templates",
         "Corvane Shared"},
        {"a subfolder in the purge", Removal::Purge, "Corvane Shared\\QUOR\\log",
         "Corvane Shared\\QUOR\\log"},
        {"the staging folder", Removal::StagingFiles, "setup\\corvane\\quorzk",
         "setup\\corvane\\quorzk"},
        {"the way to the staging folder", Removal::StagingFiles, "setup\\corvane\\quorzk",
         "setup\\corvane"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round in places of its own, for a link that stays would mislead the next.
        const std::string number = std::to_string(++round);
        const std::string root = c.removal == Removal::StagingFiles ? "C:\\windows\\round" + number
                                                                    : "C:\\Common" + number;
        const std::string theirs = "C:\\theirs" + number;
        set_common_files(root);
        write_files(root + '\\' + c.listed, {"ours.id"});
        write_files(theirs, {"a.id", "keep.txt"});
        {
            test::FolderSwap swap(root + '\\' + c.listed, root + '\\' + c.moved, theirs);
            switch (c.removal) {
            case Removal::Templates:
                qzks_ClearTemplates();
                break;
            case Removal::Purge:
                qzks_PurgeCommonFolder();
                break;
            case Removal::StagingFiles:
                qzks_DeleteFolderFiles(("round" + number + '\\' + c.listed).c_str());
                break;
            }
            ASSERT_TRUE(swap.tried);
            EXPECT_FALSE(swap.moved_aside);
        }
        EXPECT_THAT(test::names_in(theirs), ElementsAre("a.id", "keep.txt"));
        EXPECT_FALSE(test::exists(root + '\\' + c.listed + "\\ours.id"));
    }
}

// Windows, or whoever set the machine up, may have put the system's own folders elsewhere.
TEST(Removal, ABaseThatIsALinkIsClearedAsAnyOther) {
    test::make_folder_link("C:\\Common", "C:\\Elsewhere");
    set_common_files("C:\\Common");
    write_files("C:\\Common\\Corvane Shared\\QUOR", {"lmid\\a.id", "templates\\b.id", "log\\c"});
    EXPECT_TRUE(qzks_ClearLmid());
    qzks_ClearTemplates();
    EXPECT_THAT(test::names_in("C:\\Elsewhere\\Corvane Shared\\QUOR"), ElementsAre("log"));
    qzks_PurgeCommonFolder();
    EXPECT_THAT(test::names_in("C:\\Elsewhere"), IsEmpty());
}

TEST(Removal, NothingIsRemovedThroughAPathThatWasCut) {
    // Cut to 259 bytes, the path of the product's folder would name a neighbour's.
    const std::string common = "C:\\" + std::string(120, 'a') + '\\' + std::string(127, 'b');
    set_common_files(common);
    test::make_folder(common + "\\Corvane");
    qzks_PurgeCommonFolder();
    qzks_ClearTemplates();
    EXPECT_FALSE(qzks_ClearLmid());
    EXPECT_TRUE(test::exists(common + "\\Corvane"));
}

TEST(Removal, IdFilesGoAndTheirFolderWithThemWhenItIsEmpty) {
    set_common_files("C:\\Common");
    const std::string shared = "C:\\Common\\Corvane Shared\\QUOR";
    EXPECT_FALSE(qzks_ClearLmid());
    write_files(shared, {"lmid\\a.id", "lmid\\b.id", "templates\\c.id"});
    {
        // Where a folder's own path cannot be asked, it may be a link.
        const REPLACED(GetFileAttributesW) unknown{test::failing(INVALID_FILE_ATTRIBUTES, 5)};
        EXPECT_FALSE(qzks_ClearLmid());
    }
    EXPECT_THAT(test::names_in(shared + "\\lmid"), ElementsAre("a.id", "b.id"));
    EXPECT_TRUE(qzks_ClearLmid());
    EXPECT_THAT(test::names_in(shared), ElementsAre("templates"));
    qzks_ClearTemplates();
    EXPECT_THAT(test::names_in(shared), IsEmpty());

    write_files(shared, {"a.id", "keep.alp"});
    EXPECT_FALSE(qzks_DeleteIdFolder(shared));
    EXPECT_THAT(test::names_in(shared), ElementsAre("keep.alp"));
    EXPECT_TRUE(qzks_DeleteIdFolder(shared));
}

TEST(Removal, ThePurgeSparesVendorLibrariesAndNeighbours) {
    set_common_files("C:\\Common");
    const std::string company = "C:\\Common\\Corvane Shared";
    write_files(company, {"QUOR\\log\\today", "QUOR\\vendor.DLL", "Other\\file"});
    qzks_PurgeCommonFolder();
    EXPECT_THAT(test::names_in(company + "\\QUOR"), ElementsAre("log", "vendor.DLL"));

    ASSERT_TRUE(DeleteFileA((company + "\\QUOR\\vendor.DLL").c_str()));
    {
        REPLACED(FindFirstFileW) unsure{[](const wchar_t* pattern, WIN32_FIND_DATAW* entry) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return std::wstring_view(pattern).ends_with(L".dll") ? INVALID_HANDLE_VALUE
                                                                 : FindFirstFileW(pattern, entry);
        }};
        qzks_PurgeCommonFolder();
        EXPECT_TRUE(test::exists(company + "\\QUOR\\log")) << "a failed search is not \"none\"";
    }
    qzks_PurgeCommonFolder();
    EXPECT_THAT(test::names_in(company), ElementsAre("Other"));

    ASSERT_TRUE(qzks_ClearAndRemoveFolder(company, "\\Other"));
    qzks_PurgeCommonFolder();
    EXPECT_THAT(test::names_in("C:\\Common"), IsEmpty());
}

}  // namespace
}  // namespace quords
