#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/process_flags.h"
#include "tests/installer/branding/fixture.h"
#include "tests/support/fake_windows.h"

namespace quords {
namespace {

using testing::HasSubstr;

class Branded : public test::BrandingTest {
protected:
    // Puts the members into xnr.cab, which follows the item that pack itself adds to the
    // container. Each call writes the module anew, so the next install sees just these members.
    static void brand(const std::vector<test::NamedBytes>& members) {
        pack({{"xnr.cab", test::cabinet_of(members)}});
    }
};

TEST_F(Branded, InstallsNewerLibrariesAndRegistersTheLastUrl) {
    start_manager();
    test::write_file(shared(kLibrary), library(kOld));
    test::write_file(shared("same.dll"), library(kOld));
    test::write_file(shared("newer.dll"), library(kNew));
    // The libraries cover each result of the version comparison: older installed, absent, equal
    // and newer installed. The extra bytes in same.dll make release_at answer "other" if an equal
    // version is copied after all.
    brand({{"first.properties", "http://first.example/"},
           {kLibrary, library(kNew)},
           {"Added.DLL", library(kOld)},
           {"same.dll", library(kOld) + "another build"},
           {"newer.dll", library(kOld)},
           {"README", "text"},
           {"notes.txt", "text"},
           {"last.PROPERTIES", "http://ytr.example/?a=<1>&b"}});

    EXPECT_TRUE(qzks_IsBrandedInstaller());
    // RebootRequired counts as a successful setup: the branding work is done and the same status
    // comes back.
    EXPECT_EQ(install(Status::RebootRequired), Status::RebootRequired);

    EXPECT_EQ(test::names_in(shared()), (Names{"Added.DLL", "newer.dll", kLibrary, "same.dll"}));
    EXPECT_EQ(release_at(kLibrary), kNew);
    EXPECT_EQ(release_at("Added.DLL"), kOld);
    EXPECT_EQ(release_at("same.dll"), kOld);
    EXPECT_EQ(release_at("newer.dll"), kNew);
    // One start of the service for each library placed, which are kLibrary and Added.DLL.
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(manager.admin_path(), "/adminapi/set");
    // The last properties member wins, its extension is matched in any case, and the characters
    // that XML reserves arrive escaped.
    EXPECT_EQ(manager.admin_body(), url_request("http://ytr.example/?a=&lt;1&gt;&amp;b"));
    EXPECT_THAT(test::setup_log(), HasSubstr("new lib version >= existing lib version  => do not"));
    EXPECT_FALSE(is_log_open()) << "it was closed before";
}

// A library that a user or an earlier release left read-only or hidden is not one in use.
TEST_F(Branded, ReplacesAReadOnlyOrHiddenLibraryInPlace) {
    start_manager();
    brand({{kLibrary, library(kNew)}});
    const std::string installed = shared(kLibrary);
    // A file with the library's name plus '1' must not block the install either, and the listing
    // below shows that it is gone afterwards.
    const std::string leftover_copy = installed + '1';
    for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN}}) {
        SCOPED_TRACE(attributes);
        for (const std::string& path : {installed, leftover_copy}) {
            // Windows can refuse to rewrite a read-only or hidden file, so the attributes are
            // reset first. The call fails harmlessly where the file does not exist yet.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            test::write_file(path, library(kOld));
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes));
        }
        EXPECT_EQ(install(), Status::Success);
        EXPECT_EQ(test::names_in(shared()), Names{kLibrary});
        EXPECT_EQ(release_at(kLibrary), kNew);
        EXPECT_EQ(GetFileAttributesA(installed.c_str()) & attributes, 0U);
    }
}

TEST_F(Branded, PutsALibraryThatIsInUseIntoTheUpdateFolder) {
    start_manager();
    test::write_file(shared(kLibrary), library(kOld));
    // A loaded library cannot be overwritten, so this handle has to live until the end of the
    // test.
    const kvl::Module loaded(LoadLibraryA(shared(kLibrary).c_str()));
    ASSERT_TRUE(loaded);
    brand({{kLibrary, library(kNew)}});

    // With a plain file of that name in the way the update folder cannot be created. The install
    // then has to fail without a restart.
    test::write_file(shared("update"), "a file where the folder belongs");
    expect_failure(Error::FileProcessing, "update");
    EXPECT_EQ(restarts, 0);

    DeleteFileA(shared("update").c_str());
    const std::string waiting = shared(std::string("update\\") + kLibrary);
    // An older, read-only copy that already waits in the update folder must be replaced as well.
    test::write_file(waiting, library(kOld));
    SetFileAttributesA(waiting.c_str(), FILE_ATTRIBUTE_READONLY);
    process_flags.verbose_log = true;
    // The log still holds the lines of the failed install above, so the checks below start behind
    // them.
    const std::size_t earlier = test::setup_log().size();
    EXPECT_EQ(install(), Status::Success);
    EXPECT_EQ(test::names_in(shared()), (Names{kLibrary, "update"}));
    EXPECT_EQ(release_at(kLibrary), kOld);
    EXPECT_EQ(release_at(std::string("update\\") + kLibrary), kNew);
    EXPECT_EQ(restarts, 1);
    // The library went to the update folder only, and the log says no more than that.
    const std::string log = test::setup_log().substr(earlier);
    const std::size_t install_line = log.find("Install vlib ");
    ASSERT_NE(install_line, std::string::npos);
    // The first and the last match are the same, so the line occurs once.
    EXPECT_EQ(install_line, log.rfind("Install vlib "));
    EXPECT_THAT(log.substr(install_line, log.find('\n', install_line) - install_line),
                HasSubstr("/update/"));
}

TEST_F(Branded, ReportsWhatFailsAndKeepsTheOldLibrary) {
    test::write_file(shared(kLibrary), library(kOld));
    const std::string cabinet =
        test::cabinet_of({{kLibrary, library(kNew) + std::string(70'000, 'x')}});
    pack({{"xnr.cab", cabinet}});
    {
        process_flags.verbose_log = true;
        // ERROR_DISK_FULL is 112, the number that the log check below looks for.
        REPLACED(MoveFileExW) stuck{test::failing(FALSE, ERROR_DISK_FULL)};
        expect_failure(Error::FileProcessing, kLibrary);
        const std::string log = test::setup_log();
        EXPECT_LT(log.find("vendor dll\n"), log.find("Install vlib C:"));
        EXPECT_LT(log.find("Install vlib C:"), log.rfind("Windows error 112"))
            << "a move is logged before it is tried";
    }
    {
        // When the free space cannot even be queried, the install reports a full disk.
        REPLACED(GetDiskFreeSpaceExA) full{test::failing(FALSE, ERROR_NOT_READY)};
        expect_failure(Error::DiskFull);
    }
    {
        // Reading goes on working, so the container can still be read, and the failure falls on
        // writing the unpacked cabinet.
        REPLACED(_wfopen) unwritable{[](const wchar_t* path, const wchar_t* mode) {
            return mode[0] == L'r' ? _wfopen(path, mode) : nullptr;
        }};
        expect_failure(Error::FileProcessing, "xnr.cab");
    }
    pack({{"xnr.cab", cabinet.substr(0, cabinet.size() - 100)}});
    expect_failure(Error::UnpackCabinet, "xnr.cab");
    // The shared folder's path has 50 characters and this name 234, together 284 and beyond
    // MAX_PATH. The checks at the end show that the library behind it was not installed either.
    brand({{std::string(230, 'n') + ".dll", library(kNew)}, {kLibrary, library(kNew)}});
    expect_failure(Error::PathTooLong);
    // Windows reserves NUL as a device name, with or without an extension, so no such library can
    // be placed.
    brand({{"nul.dll", library(kNew)}});
    expect_failure(Error::FileProcessing, "nul.dll");

    EXPECT_EQ(test::names_in(shared()), Names{kLibrary});
    EXPECT_EQ(release_at(kLibrary), kOld);
}

TEST_F(Branded, SkipsAPropertiesFileThatDoesNotFitAndGoesOn) {
    start_manager();
    test::write_file(shared(kLibrary), library(kOld));
    // The middle name has 251 characters, which leaves too little of the 260 in MAX_PATH for a
    // folder. The library after it shows that the walk goes on.
    brand({{"first.properties", "http://first.example/"},
           {std::string(240, 'p') + ".properties", "http://long.example/"},
           {kLibrary, library(kNew)}});

    EXPECT_EQ(install(), Status::Success);
    // The skipped member is still recorded as the last error, although the status is Success.
    EXPECT_EQ(last_error().code, Error::PathTooLong);
    EXPECT_EQ(release_at(kLibrary), kNew);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(manager.admin_body(), url_request("http://first.example/"));
}

TEST_F(Branded, InstallsAndRemovesMembersByTheirFileNameAlone) {
    // This file lies one level above the shared folder, where the member "..\\outside.dll" would
    // lead if its path were followed.
    test::write_file(shared("..\\outside.dll"), "not ours");
    test::write_file(shared("other.dll"), "another vendor's");
    test::write_file(shared("notes.txt"), "no library");
    // Folders are cut off at either kind of slash: "C:/sub/inner.dll" becomes inner.dll. The
    // member notes.txt has the name of a file that is there already but is no library, so neither
    // action may touch that file.
    brand({{"..\\outside.dll", library(kOld)},
           {"C:/sub/inner.dll", library(kOld)},
           {"notes.txt", "text"},
           {"..\\url.properties", "http://ytr.example/"}});

    EXPECT_EQ(install(), Status::Success) << "without a licence manager to restart or tell";
    EXPECT_EQ(test::names_in(shared()),
              (Names{"inner.dll", "notes.txt", "other.dll", "outside.dll"}));

    EXPECT_EQ(qzks_BrandedInstall(Action::Uninstall, Status::Success), Status::Success);
    // Uninstall goes by the names of the cabinet's libraries, so other.dll, which is no member,
    // stays.
    EXPECT_EQ(test::names_in(shared()), (Names{"notes.txt", "other.dll"}));
    EXPECT_EQ(test::read_file(shared("..\\outside.dll")), "not ours");
}

TEST_F(Branded, ActsOnlyAfterASuccessfulInstallOnASuitableWindows) {
    brand({{kLibrary, library(kNew)}});
    for (const Status status : {Status::Failure, Status::PreviousInstallation, Status::FilesLeft}) {
        EXPECT_EQ(install(status), status);
    }
    EXPECT_EQ(qzks_BrandedInstall(Action::GetInfo, Status::Success), Status::Success);
    for (const test::WindowsVersion version : {test::kWindowsMe, test::kWindowsNt4}) {
        const test::FakeWindows windows(version);
        EXPECT_EQ(install(), Status::Success);
    }
    // One check covers all the calls above: had one of them installed anything, the shared folder
    // would exist.
    EXPECT_FALSE(test::exists(shared()));

    open_setup_log();
    EXPECT_EQ(install(Status::ReplugKey), Status::ReplugKey);
    EXPECT_EQ(release_at(kLibrary), kNew);
    // The log was opened by the test and stays open. In the first test the install found it closed
    // and left it closed.
    EXPECT_TRUE(is_log_open());

    // Without the module handle the installer still counts as branded, but the install, which has
    // to read the container, fails.
    this_module = nullptr;
    EXPECT_TRUE(qzks_IsBrandedInstaller());
    expect_failure(Error::LoadLibraryFailed);
}

}  // namespace
}  // namespace quords
