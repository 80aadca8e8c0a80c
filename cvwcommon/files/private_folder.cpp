#include "cvwcommon/files/private_folder.h"

#include <windows.h>

#include <sddl.h>
#include <winternl.h>

#include <array>

#include "cvwcommon/administrator.h"
#include "cvwcommon/system_api.h"

namespace quords {
namespace {

// Without FILE_SHARE_DELETE, which a rename needs too.
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The caller's SID as text. Empty on failure.
kvl::LocalBlock<char> caller_sid() {
    struct {
        TOKEN_USER user;
        std::array<BYTE, SECURITY_MAX_SID_SIZE> sid;
    } answer{};
    DWORD size = 0;
    kvl::LocalBlock<char> text;
    const kvl::Handle token = open_caller_token(TOKEN_QUERY);
    if (token && GetTokenInformation(token.get(), TokenUser, &answer, sizeof(answer), &size)) {
        ConvertSidToStringSidA(answer.user.User.Sid, text.put());
    }
    return text;
}

// Inherits nothing from the parent. An administrator's folder belongs to the group, because
// the same user's unelevated programs could change the rights of a folder that the user owns.
kvl::LocalBlock<void> private_folder_rights() {
    std::string rights = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    if (qzks_IsAdmin()) {
        rights.insert(0, "O:BA");
    } else if (const auto caller = caller_sid()) {
        rights.append("(A;OICI;FA;;;").append(caller.get()).append(")");
    } else {
        return {};
    }
    kvl::LocalBlock<void> descriptor;
    ConvertStringSecurityDescriptorToSecurityDescriptorA(rights.c_str(), SDDL_REVISION_1,
                                                         descriptor.put(), nullptr);
    return descriptor;
}

// CreateDirectory gives no handle, and whoever may write to the parent could put another folder in
// the new one's place before it is opened. Only the native call does both in one step.
kvl::Handle create_and_open(HANDLE parent, std::wstring& name, PSECURITY_DESCRIPTOR rights) {
    static SystemLibrary ntdll("ntdll.dll");
    KVL_ENTRY_POINT(NtCreateFile);
    KVL_ENTRY_POINT(RtlNtStatusToDosError);
    if (!kvl::bind_all(ntdll.load(), NtCreateFile, RtlNtStatusToDosError)) {
        return {};
    }
    const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    UNICODE_STRING counted_name{.Length = bytes, .MaximumLength = bytes, .Buffer = name.data()};
    OBJECT_ATTRIBUTES object{.Length = sizeof(object),
                             .RootDirectory = parent,
                             .ObjectName = &counted_name,
                             .Attributes = OBJ_CASE_INSENSITIVE,
                             .SecurityDescriptor = rights};
    IO_STATUS_BLOCK io{};
    HANDLE folder = nullptr;
    // With FILE_OPEN_REPARSE_POINT a link of this name counts as taken, and is not followed.
    const NTSTATUS status = NtCreateFile(&folder, FILE_LIST_DIRECTORY, &object, &io, nullptr,
                                         FILE_ATTRIBUTE_NORMAL, kSharing, FILE_CREATE,
                                         FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return {};
    }
    return kvl::Handle(folder);
}

}  // namespace

kvl::Handle create_private_folder(const std::wstring& parent, std::wstring name) {
    const kvl::LocalBlock<void> rights = private_folder_rights();
    if (!rights) {
        return {};
    }
    const kvl::Handle opened(CreateFileW(parent.c_str(), FILE_LIST_DIRECTORY, kSharing, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return opened ? create_and_open(opened.get(), name, rights.get()) : kvl::Handle();
}

}  // namespace quords
