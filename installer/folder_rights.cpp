#include "installer/folder_rights.h"

#include <aclapi.h>

#include <array>

#include "cvwcommon/administrator.h"
#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/system_api.h"

namespace quords {
namespace {

constexpr char kTakeOwnership[] = "SeTakeOwnershipPrivilege";

SystemLibrary advapi32("advapi32.dll");

template <class... Args>
bool give_up(const Located<Level>& level, const char* format, const Args&... args) {
    qzks_Log(level, format, args...);
    return false;
}

EXPLICIT_ACCESS_A grant(const Sid& trustee, TRUSTEE_TYPE type, DWORD rights, DWORD inheritance) {
    return {.grfAccessPermissions = rights,
            .grfAccessMode = SET_ACCESS,
            .grfInheritance = inheritance,
            .Trustee = {.TrusteeForm = TRUSTEE_IS_SID,
                        .TrusteeType = type,
                        .ptstrName = static_cast<char*>(trustee.get())}};
}

class RightsChange {
public:
    explicit RightsChange(std::string folder) : folder_(std::move(folder)) {}

    bool run() {
        if (!kvl::bind_all(advapi32.load(), AllocateAndInitializeSid, GetNamedSecurityInfoA,
                           SetEntriesInAclA, SetNamedSecurityInfoA, OpenProcessToken) ||
            !make_sids()) {
            return false;
        }
        ACL* old_list = nullptr;
        kvl::LocalBlock<void> descriptor;  // The old list lies in it.
        const DWORD error =
            GetNamedSecurityInfoA(folder_.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &old_list, nullptr, descriptor.put());
        if (error != ERROR_SUCCESS) {
            return is_absent(error) ||
                   give_up(Level::Always, "GetNamedSecurityInfo Error %u\n", error);
        }
        return merge_into(old_list) && apply();
    }

private:
    bool make_sids() {
        SID_IDENTIFIER_AUTHORITY world = {SECURITY_WORLD_SID_AUTHORITY};
        if (AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                     everyone_.put()) == FALSE) {
            return give_up(Level::Always, "AllocateAndInitializeSid (Everyone) error %u\n",
                           GetLastError());
        }
        administrators_ = administrators_sid();
        return administrators_ ||
               give_up(Level::Always, "AllocateAndInitializeSid (Admin) error %u\n",
                       GetLastError());
    }

    [[nodiscard]] bool is_absent(DWORD error) const {
        const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        if (absent) {
            qzks_Log(Level::Verbose, "Directory didn't %s exist - ret OK\n", folder_);
        }
        return absent;
    }

    bool merge_into(ACL* old_list) {
        std::array entries{
            grant(everyone_, TRUSTEE_IS_WELL_KNOWN_GROUP, GENERIC_READ, NO_INHERITANCE),
            grant(administrators_, TRUSTEE_IS_GROUP, GENERIC_ALL, CONTAINER_INHERIT_ACE)};
        const DWORD error = SetEntriesInAclA(entries.size(), entries.data(), old_list, list_.put());
        return error == ERROR_SUCCESS ||
               give_up(Level::Always, "Failed SetEntriesInAcl error %u\n", error);
    }

    DWORD write_list() {
        return SetNamedSecurityInfoA(folder_.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, list_.get(), nullptr);
    }

    bool apply() {
        const DWORD error = write_list();
        if (error == ERROR_SUCCESS) {
            qzks_Log(Level::Verbose, "Directory %s rights successfully changed\n", folder_);
            return true;
        }
        if (error == ERROR_ACCESS_DENIED) {
            return take_ownership() && apply_as_owner();
        }
        return is_absent(error) ||
               give_up(Level::Always, "First SetNamedSecurityInfo call failed: %u\n", error);
    }

    bool take_ownership() {
        kvl::Handle token;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.put()) == FALSE) {
            return give_up(Level::Always, "OpenProcessToken failed: %u\n", GetLastError());
        }
        if (!SetPrivilege(token.get(), kTakeOwnership, true)) {
            return give_up(Level::Always, "You must be logged on as Administrator.\n");
        }
        const DWORD error =
            SetNamedSecurityInfoA(folder_.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                  administrators_.get(), nullptr, nullptr, nullptr);
        // The token is the setup program's, so the privilege goes after a failure too.
        const bool dropped = SetPrivilege(token.get(), kTakeOwnership, false);
        if (error != ERROR_SUCCESS) {
            return give_up(Level::Always, "Could not set owner. Error: %u\n", error);
        }
        return dropped || give_up(Level::Always, "Failed SetPrivilege call unexpectedly.\n");
    }

    bool apply_as_owner() {
        if (const DWORD error = write_list(); error != ERROR_SUCCESS) {
            return give_up(Level::Always, "Second SetNamedSecurityInfo call failed: %u\n", error);
        }
        qzks_Log(Level::Verbose, "Successfully changed DACL\n");
        return true;
    }

    KVL_ENTRY_POINT(AllocateAndInitializeSid);
    KVL_ENTRY_POINT(GetNamedSecurityInfoA);
    KVL_ENTRY_POINT(SetEntriesInAclA);
    KVL_ENTRY_POINT(SetNamedSecurityInfoA);
    KVL_ENTRY_POINT(OpenProcessToken);

    std::string folder_;
    Sid everyone_;
    Sid administrators_;
    kvl::LocalBlock<ACL> list_;
};

}  // namespace

bool qzks_SetFolderRights(const std::string& folder) {
    return RightsChange(folder).run();
}

bool SetPrivilege(HANDLE token, const char* privilege, bool enable) {
    KVL_ENTRY_POINT(LookupPrivilegeValueA);
    KVL_ENTRY_POINT(AdjustTokenPrivileges);
    TOKEN_PRIVILEGES change{.PrivilegeCount = 1};
    change.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    return kvl::bind_all(advapi32.load(), LookupPrivilegeValueA, AdjustTokenPrivileges) &&
           LookupPrivilegeValueA(nullptr, privilege, &change.Privileges[0].Luid) != FALSE &&
           AdjustTokenPrivileges(token, FALSE, &change, sizeof(change), nullptr, nullptr) != FALSE;
}

}  // namespace quords
