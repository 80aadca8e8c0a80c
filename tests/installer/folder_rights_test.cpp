#include "installer/folder_rights.h"

#include <aclapi.h>
#include <gmock/gmock.h>
#include <sddl.h>

#include "cvwcommon/diagnostics/log.h"
#include "tests/support/files.h"
#include "tests/support/replace.h"

namespace quords {
namespace {

using namespace test;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr char kFolder[] = "C:\\staging";

std::string text_of(ACL* list) {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE);
    kvl::LocalBlock<char> text;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(
        &descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, text.put(), nullptr);
    return text.get();
}

// Wine does not keep a folder's access list, so this keeps one. As on Windows, only the owner may
// write it, and only the privilege changes the owner.
class FolderRights : public testing::Test {
protected:
    FolderRights() { open_setup_log(); }

    std::string list = "D:(A;;GA;;;WD)(A;;GA;;;SY)";
    bool owned = true;
    bool may_take_ownership = true;
    bool privileged = false;

private:
    REPLACED(GetNamedSecurityInfoA) read_{
        [this](const char*, auto, auto, auto, auto, ACL** dacl, auto, void** descriptor) {
            ConvertStringSecurityDescriptorToSecurityDescriptorA(list.c_str(), SDDL_REVISION_1,
                                                                 descriptor, nullptr);
            BOOL unused = FALSE;
            GetSecurityDescriptorDacl(*descriptor, &unused, dacl, &unused);
            return ERROR_SUCCESS;
        }};
    REPLACED(SetNamedSecurityInfoA) write_{
        [this](char*, auto, SECURITY_INFORMATION what, PSID owner, auto, ACL* dacl, auto) {
            if (what == OWNER_SECURITY_INFORMATION) {
                owned = privileged && may_take_ownership &&
                        IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
            } else if (owned) {
                list = text_of(dacl);
            }
            return owned ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
        }};
    REPLACED(AdjustTokenPrivileges) adjust_{
        [this](HANDLE, BOOL, TOKEN_PRIVILEGES* change, auto...) {
            LUID wanted;
            LookupPrivilegeValueA(nullptr, "SeTakeOwnershipPrivilege", &wanted);
            EXPECT_EQ(change->Privileges[0].Luid.LowPart, wanted.LowPart);
            privileged = change->Privileges[0].Attributes == SE_PRIVILEGE_ENABLED;
            return TRUE;
        }};
};

auto is_secured() {
    return AllOf(HasSubstr("(A;;GR;;;WD)"), HasSubstr("(A;CI;GA;;;BA)"), HasSubstr("(A;;GA;;;SY)"),
                 Not(HasSubstr("(A;;GA;;;WD)")));
}

TEST_F(FolderRights, ReplacesTheEntriesOfEveryoneAndAdministratorsOnly) {
    EXPECT_TRUE(qzks_SetFolderRights(kFolder));
    EXPECT_THAT(list, is_secured());
}

TEST_F(FolderRights, TakesOwnershipWhenDeniedAndAlwaysDropsThePrivilege) {
    owned = may_take_ownership = false;
    EXPECT_FALSE(qzks_SetFolderRights(kFolder));
    EXPECT_THAT(setup_log(), HasSubstr("Could not set owner. Error: 5\n"));
    EXPECT_FALSE(privileged);

    may_take_ownership = true;
    EXPECT_TRUE(qzks_SetFolderRights(kFolder));
    EXPECT_THAT(list, is_secured());
    EXPECT_FALSE(privileged);
}

template <class Double, class Result>
void expect_logged_failure(Result result, const char* line) {
    const Double broken{failing(result, ERROR_CRC)};
    EXPECT_FALSE(qzks_SetFolderRights(kFolder)) << line;
    EXPECT_THAT(setup_log(), HasSubstr(line));
}

TEST_F(FolderRights, LogsWhichStepFailed) {
    constexpr DWORD kError = ERROR_CRC;
    expect_logged_failure<REPLACED(AllocateAndInitializeSid)>(FALSE, "(Everyone) error 23\n");
    expect_logged_failure<REPLACED(GetNamedSecurityInfoA)>(kError, "GetNamedSecurityInfo Error 23");
    expect_logged_failure<REPLACED(SetEntriesInAclA)>(kError, "Failed SetEntriesInAcl error 23");
    expect_logged_failure<REPLACED(SetNamedSecurityInfoA)>(kError, "First SetNamedSecurityInfo");
    owned = false;
    expect_logged_failure<REPLACED(OpenProcessToken)>(FALSE, "OpenProcessToken failed: 23");
    expect_logged_failure<REPLACED(AdjustTokenPrivileges)>(FALSE, "You must be logged on");

    const Missing function("SetEntriesInAclA");
    EXPECT_FALSE(qzks_SetFolderRights(kFolder));
}

TEST(RealFolderRights, MissingFolderIsFineAndStaysMissing) {
    EXPECT_TRUE(qzks_SetFolderRights(kFolder));
    EXPECT_TRUE(qzks_SetFolderRights("C:\\staging\\below"));
    EXPECT_FALSE(exists(kFolder));

    make_folder(kFolder);
    EXPECT_TRUE(qzks_SetFolderRights(kFolder));
}

}  // namespace
}  // namespace quords
