#include "installer/branding/signature.h"

#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

#include <optional>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/system_api.h"
#include "runtime/scope_guard.h"

namespace quords {
namespace {

struct TrustApi {
    KVL_ENTRY_POINT(WinVerifyTrust);
};

SystemLibrary wintrust("wintrust.dll");

// After TRUST_E_NOSIGNATURE the last error tells a file without a signature from an unreadable one.
bool is_unsigned(HRESULT detail) {
    return detail == TRUST_E_NOSIGNATURE || detail == TRUST_E_SUBJECT_FORM_UNKNOWN ||
           detail == TRUST_E_PROVIDER_UNKNOWN;
}

// Null for a verdict that has no text of its own.
const char* objection_text(HRESULT verdict, HRESULT detail) {
    switch (verdict) {
    case CRYPT_E_SECURITY_SETTINGS:
        return "CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher wasn'texplicitly trusted by the admin and admin policy has disabled user trust. No signature,publisher or timestamp errors.\n";
    case TRUST_E_SUBJECT_NOT_TRUSTED:
        return "The signature is present in %ws, but not trusted\n";
    case TRUST_E_NOSIGNATURE:
        return is_unsigned(detail)
                   ? "%ws file is not signed\n"
                   : "An unknown error occurred trying to verify the signature of the %ws file\n";
    case TRUST_E_EXPLICIT_DISTRUST:
        return "The signature is present in %ws, but specifically disallowed\n";
    default:
        return nullptr;
    }
}

void log_objection(HRESULT verdict, const std::wstring& path) {
    if (const char* text = objection_text(verdict, static_cast<HRESULT>(GetLastError()))) {
        qzks_Log(Level::Always, text, path);
    } else {
        qzks_Log(Level::Always, "Error is:0x%x.\n", verdict);
    }
}

Status verify(const TrustApi& api, const std::wstring& path) {
    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file{.cbStruct = sizeof(file), .pcwszFilePath = path.c_str()};
    WINTRUST_DATA request{.cbStruct = sizeof(request),
                          .dwUIChoice = WTD_UI_NONE,
                          .fdwRevocationChecks = WTD_REVOKE_NONE,
                          .dwUnionChoice = WTD_CHOICE_FILE,
                          .pFile = &file,
                          .dwStateAction = WTD_STATEACTION_VERIFY};
    const kvl::ScopeGuard close_state([&] {
        request.dwStateAction = WTD_STATEACTION_CLOSE;
        api.WinVerifyTrust(nullptr, &policy, &request);
    });
    const HRESULT verdict = api.WinVerifyTrust(nullptr, &policy, &request);
    if (verdict == S_OK) {
        return Status::Success;
    }
    log_objection(verdict, path);
    return fail(Error::Validation, "Validation of the signature for the file", path);
}

}  // namespace

BrandingResult qzks_VerifyFileSignature(const std::string& path) {
    const std::optional<std::wstring> wide = utf8_to_wide(path);
    if (!wide) {
        qzks_SetLastError(Error::PathTooLong);
        return BrandingResult::BadPath;
    }
    TrustApi api;
    const bool trusted = wintrust.bind(std::tie(api.WinVerifyTrust)) == Status::Success &&
                         verify(api, *wide) == Status::Success;
    return trusted ? BrandingResult::Success : BrandingResult::Failure;
}

}  // namespace quords
