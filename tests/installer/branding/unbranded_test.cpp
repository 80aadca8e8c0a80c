/*
 * Installs a library and a URL that lie loose in the current folder, which is what happens when
 * the module holds no vendor cabinet. Such a library has to carry a signature that Windows trusts
 * and whose signer is an accepted publisher. The tests write plain, signed or foreign-signed
 * builds into that folder, run the install and check the shared folder, the log, the last error
 * and the request to the licence manager. Some replace Windows functions to make the signature
 * check, the copy or the read fail.
 */
#include <windows.h>

#include <wintrust.h>

#include "cvwcommon/process_flags.h"
#include "installer/branding/signature.h"
#include "tests/installer/branding/fixture.h"
#include "tests/support/heap_watch.h"

namespace quords {
namespace {

using testing::HasSubstr;
using testing::Not;

class Unbranded : public test::BrandingTest {
protected:
    Unbranded() {
        // An umlaut and Japanese characters together do not fit an ordinary ANSI code page, so an
        // install that handled this path in narrow form would miss the files.
        test::make_folder("C:\\Händler 日本");
        EXPECT_TRUE(SetCurrentDirectoryW(L"C:\\Händler 日本"));
    }

    static std::string loose(const std::string& name) { return "C:\\Händler 日本\\" + name; }

    // Signed by the test publisher, whom the sample build accepts.
    static std::string signed_library(const std::string& release) {
        return library(release + "-publisher");
    }
};

TEST_F(Unbranded, InstallsTheFirstSignedLibraryAndRegistersTheUrl) {
    EXPECT_FALSE(qzks_IsBrandedInstaller());
    EXPECT_EQ(install(), Status::Success) << "nothing found";

    test::write_file(loose(kLibrary), signed_library(kOld));
    // A second signed library, to show that the search ends with the first: the shared folder
    // holds just kLibrary at the end.
    test::write_file(loose("quorvlib_2.dll"), signed_library(kOld));
    // The licence manager has not been started yet, so the install fails at the service.
    expect_failure(Error::CannotStartService, "quorlms");

    start_manager();
    test::write_file(loose(kLibrary), signed_library(kNew));
    // A read-only source must install too. The bare name works because the constructor made this
    // folder the current one.
    SetFileAttributesW(L"quorvlib_1.dll", FILE_ATTRIBUTE_READONLY);
    test::write_file(loose("YTRUrl.properties"), "http://ytr.example/");
    EXPECT_EQ(install(), Status::Success);
    EXPECT_EQ(release_at(kLibrary), kNew);
    EXPECT_EQ(manager.admin_body(), url_request("http://ytr.example/"));

    EXPECT_EQ(install(), Status::Success);
    EXPECT_THAT(test::setup_log(), HasSubstr("new lib version <= existing lib version  => do not"));
    EXPECT_EQ(qzks_BrandedInstall(Action::Uninstall, Status::Success), Status::Success);
    // The one restart belongs to the first install after start_manager. The repeat finds an equal
    // version and uninstall leaves a loose library alone, so neither adds to the count.
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(test::names_in(shared()), Names{kLibrary});
    // The sources stay where they were: files are copied, not moved.
    EXPECT_EQ(test::names_in(loose("")), (Names{"YTRUrl.properties", kLibrary, "quorvlib_2.dll"}));
}

TEST_F(Unbranded, LeavesALibraryThatIsInUseAndRestartsWithTheUpdate) {
    start_manager();
    test::write_file(shared(kLibrary), library(kOld));
    // Keeps the installed file in use up to the end of the test, which forces the new release into
    // the update folder.
    const kvl::Module loaded(LoadLibraryA(shared(kLibrary).c_str()));
    ASSERT_TRUE(loaded);
    test::write_file(loose(kLibrary), signed_library(kNew));

    process_flags.verbose_log = true;
    EXPECT_EQ(install(), Status::Success);
    EXPECT_EQ(test::names_in(shared()), (Names{kLibrary, "update"}));
    EXPECT_EQ(release_at(kLibrary), kOld);
    EXPECT_EQ(release_at(std::string("update\\") + kLibrary), kNew);
    // The service is restarted although the file in the shared folder itself did not change.
    EXPECT_EQ(restarts, 1);
    const std::string log = test::setup_log();
    EXPECT_THAT(log, HasSubstr("Install vlib to C:"));
    EXPECT_LT(log.find("vendor dll\n"), log.find("Install vlib to C:"));
}

TEST_F(Unbranded, InstallsNothingThatIsUntrustedOrSwappedIn) {
    test::write_file(shared(kLibrary), library(kOld));
    // This build has no signature, unlike the one from signed_library.
    test::write_file(loose(kLibrary), library(kNew));
    process_flags.verbose_log = true;
    expect_failure(Error::Validation, "Validation of the signature for the file C:");
    EXPECT_THAT(test::setup_log(), HasSubstr("file is not signed\n"));
    EXPECT_THAT(test::setup_log(), Not(HasSubstr("vendor dll"))) << "only once it is trusted";

    // Windows trusts this signature too, but its signer is not an accepted publisher.
    test::write_file(loose(kLibrary), library(kNew + std::string("-stranger")));
    expect_failure(Error::Validation, "Validation of the signature for the file C:");
    EXPECT_THAT(test::setup_log(), HasSubstr("but not by an accepted publisher\n"));

    test::write_file(loose(kLibrary), signed_library(kNew));
    // Without either function the signature cannot be judged, so the install must fail and name
    // the function rather than go on.
    for (const char* function : {"WinVerifyTrust", "CertGetCertificateContextProperty"}) {
        const test::Missing missing(function);
        expect_failure(Error::MissingFunction, function);
    }
    {
        REPLACED(CopyFileW) refused{test::failing(FALSE, ERROR_DISK_FULL)};
        expect_failure(Error::FileProcessing, "WRITE");
    }
    // Signed whenever anyone looks, and something else for the moment of the copy.
    REPLACED(CopyFileW) swapped{[](const wchar_t* source, const wchar_t* target, BOOL keep) {
        test::write_file(loose(kLibrary), library(kNew));
        const BOOL copied = CopyFileW(source, target, keep);
        test::write_file(loose(kLibrary), signed_library(kNew));
        return copied;
    }};
    expect_failure(Error::Validation);

    // Holds for all the failures above: none of them left a file behind or replaced the old
    // release.
    EXPECT_EQ(test::names_in(shared()), Names{kLibrary});
    EXPECT_EQ(release_at(kLibrary), kOld);
}

TEST_F(Unbranded, LogsWhyASignatureIsNotTrusted) {
    // Each verdict goes with a part of its log line. S_FALSE is a success code by the usual macros
    // and yet must not count as trust. S_OK without a signer to look at fails as well, at the
    // publisher.
    const std::pair<HRESULT, const char*> cases[] = {
        {CRYPT_E_SECURITY_SETTINGS, "CRYPT_E_SECURITY_SETTINGS - The hash"},
        {TRUST_E_SUBJECT_NOT_TRUSTED, "The signature is present in x.dll, but not trusted\n"},
        {TRUST_E_NOSIGNATURE, "An unknown error occurred trying to verify the signature of the x."},
        {TRUST_E_EXPLICIT_DISTRUST, "present in x.dll, but specifically disallowed\n"},
        {CERT_E_EXPIRED, "Error is:0x800b0101.\n"},
        {S_FALSE, "Error is:0x1.\n"},
        {S_OK, "The signature is present in x.dll, but not by an accepted publisher\n"},
    };
    open_setup_log();
    for (const auto& [verdict, text] : cases) {
        std::vector<DWORD> actions;
        REPLACED(WinVerifyTrust) objects{[&](HWND, GUID*, void* request) {
            actions.push_back(static_cast<WINTRUST_DATA*>(request)->dwStateAction);
            // The last error decides the text for TRUST_E_NOSIGNATURE: with access denied it is
            // the unknown error, not "file is not signed" as in the test above.
            SetLastError(ERROR_ACCESS_DENIED);
            return verdict;
        }};
        EXPECT_EQ(qzks_VerifyFileSignature("x.dll"), BrandingResult::Failure);
        EXPECT_THAT(test::setup_log(), HasSubstr(text));
        // The close has to follow whatever the verdict is, because it releases the state that the
        // verify call set up.
        EXPECT_THAT(actions, testing::ElementsAre(WTD_STATEACTION_VERIFY, WTD_STATEACTION_CLOSE));
    }
    // The byte 0xFF cannot occur in UTF-8, so the path cannot be converted.
    EXPECT_EQ(qzks_VerifyFileSignature("\xFF.dll"), BrandingResult::BadPath);
}

TEST_F(Unbranded, SendsAUrlWholeOrNotAtAllAndBearsARefusal) {
    start_manager();
    const std::string properties = loose("YTRUrl.properties");
    // The lengths just outside the accepted range. The longest URL that passes has 259 characters,
    // as used below.
    for (const size_t length : {0U, 260U}) {
        test::write_file(properties, std::string(length, 'u'));
        expect_failure(Error::FileProcessing, "READ");
    }
    test::write_file(properties, std::string(259, 'u'));
    {
        REPLACED(ReadFile) unreadable{test::failing(FALSE, ERROR_CRC)};
        expect_failure(Error::FileProcessing, "READ");
    }
    // None of the failed installs above sent anything.
    EXPECT_EQ(manager.admin_body(), "");

    const test::HeapWatch heap;
    // Code 0 has to come first: the log keeps earlier lines, so after one refusal the text would
    // be found in every later round.
    for (const DWORD code : {0U, 1U, 12U}) {
        manager.set_admin_code(code);
        EXPECT_EQ(install(), Status::Success) << code;
        EXPECT_EQ(test::setup_log().find("failed register ytr url") != std::string::npos,
                  code != 0);
    }
    EXPECT_EQ(manager.admin_body(), url_request(std::string(259, 'u')));
    // Nothing allocated since the watch began may remain, neither after a refusal nor after a
    // success.
    EXPECT_EQ(heap.live_blocks(), 0U);
}

}  // namespace
}  // namespace quords
