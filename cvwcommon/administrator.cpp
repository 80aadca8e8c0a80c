#include "cvwcommon/administrator.h"

#include <array>

namespace quords {
namespace {

// Rights of an imaginary object that only Administrators may use.
constexpr DWORD kRead = 1;
constexpr DWORD kWrite = 2;

bool may_read(HANDLE token, SECURITY_DESCRIPTOR& object) {
    GENERIC_MAPPING mapping{
        .GenericRead = kRead, .GenericWrite = kWrite, .GenericAll = kRead | kWrite};
    PRIVILEGE_SET privileges{};
    DWORD privileges_size = sizeof(privileges);
    DWORD granted = 0;
    BOOL allowed = FALSE;
    return AccessCheck(&object, token, kRead, &mapping, &privileges, &privileges_size, &granted,
                       &allowed) &&
           allowed;
}

bool is_member(HANDLE token, PSID group) {
    struct {
        ACL header;
        ACCESS_ALLOWED_ACE entry;
        std::array<BYTE, SECURITY_MAX_SID_SIZE> sid;
    } list{};
    SECURITY_DESCRIPTOR object{};
    return InitializeSecurityDescriptor(&object, SECURITY_DESCRIPTOR_REVISION) &&
           InitializeAcl(&list.header, sizeof(list), ACL_REVISION) &&
           AddAccessAllowedAce(&list.header, ACL_REVISION, kRead | kWrite, group) &&
           SetSecurityDescriptorDacl(&object, TRUE, &list.header, FALSE) &&
           SetSecurityDescriptorGroup(&object, group, FALSE) &&
           SetSecurityDescriptorOwner(&object, group, FALSE) &&
           IsValidSecurityDescriptor(&object) && may_read(token, object);
}

}  // namespace

Sid administrators_sid() {
    SID_IDENTIFIER_AUTHORITY authority = {SECURITY_NT_AUTHORITY};
    Sid sid;
    AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                             0, 0, 0, 0, 0, sid.put());
    return sid;
}

kvl::Handle open_caller_token(DWORD access) {
    kvl::Handle token;
    if (!OpenThreadToken(GetCurrentThread(), access, TRUE, token.put()) &&
        GetLastError() == ERROR_NO_TOKEN) {
        OpenProcessToken(GetCurrentProcess(), access, token.put());
    }
    return token;
}

bool qzks_IsAdmin() {
    const kvl::Handle token = open_caller_token(TOKEN_DUPLICATE | TOKEN_QUERY);
    kvl::Handle impersonation;
    if (!token || !DuplicateToken(token.get(), SecurityImpersonation, impersonation.put())) {
        return false;
    }
    const Sid administrators = administrators_sid();
    return administrators && is_member(impersonation.get(), administrators.get());
}

}  // namespace quords
