#include "installer/branding/signature.h"

#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/system_api.h"
#include "runtime/scope_guard.h"

namespace quords {
namespace {

struct TrustApi {
    KVL_ENTRY_POINT(WinVerifyTrust);
    KVL_ENTRY_POINT(WTHelperProvDataFromStateData);
    KVL_ENTRY_POINT(WTHelperGetProvSignerFromChain);
    KVL_ENTRY_POINT(CertGetCertificateContextProperty);  // of crypt32
};

SystemLibrary wintrust("wintrust.dll");
SystemLibrary crypt32("crypt32.dll");

// The SHA-1 hash of a certificate, which Windows shows as its thumbprint.
using Thumbprint = std::array<BYTE, 20>;

// Windows trusts any signature that leads to a root it knows, so the signer must be one of these
// too. They are a build setting.
constexpr std::initializer_list<Thumbprint> kAcceptedPublishers = {ACCEPTED_PUBLISHERS};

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

// Of the signature that WinVerifyTrust has verified, and keeps in `state` until it is closed.
std::optional<Thumbprint> signer_of(const TrustApi& api, HANDLE state) {
    CRYPT_PROVIDER_DATA* provider = api.WTHelperProvDataFromStateData(state);
    const CRYPT_PROVIDER_SGNR* signer =
        provider != nullptr ? api.WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) {
        return std::nullopt;
    }
    Thumbprint thumbprint;
    DWORD size = thumbprint.size();
    const bool hashed =
        api.CertGetCertificateContextProperty(signer->pasCertChain[0].pCert, CERT_SHA1_HASH_PROP_ID,
                                              thumbprint.data(), &size) != FALSE;
    return hashed && size == thumbprint.size() ? std::optional(thumbprint) : std::nullopt;
}

bool is_accepted(const std::optional<Thumbprint>& signer) {
    return signer && std::ranges::find(kAcceptedPublishers, *signer) != kAcceptedPublishers.end();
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
    if (verdict != S_OK) {
        log_objection(verdict, path);
    } else if (!is_accepted(signer_of(api, request.hWVTStateData))) {
        qzks_Log(Level::Always,
                 "The signature is present in %ws, but not by an accepted publisher\n", path);
    } else {
        return Status::Success;
    }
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
    const bool trusted =
        wintrust.bind(std::tie(api.WinVerifyTrust, api.WTHelperProvDataFromStateData,
                               api.WTHelperGetProvSignerFromChain)) == Status::Success &&
        crypt32.bind(std::tie(api.CertGetCertificateContextProperty)) == Status::Success &&
        verify(api, *wide) == Status::Success;
    return trusted ? BrandingResult::Success : BrandingResult::Failure;
}

}  // namespace quords
