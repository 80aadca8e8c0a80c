#include "installer/branding/ytr_url.h"

#include <array>
#include <optional>

#include "adminclient/requests.h"
#include "adminclient/xml.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

constexpr DWORD kMaxUrlLength = 259;

std::optional<std::string> read_url(const std::wstring& path) {
    const kvl::Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        qzks_Log(Level::Always, "could not open %s\n", path);
        qzks_SetLastError(Error::FileProcessing, "OPEN", path);
        return std::nullopt;
    }
    // The last byte takes the NUL, or shows that the URL is too long.
    std::array<char, kMaxUrlLength + 1> url{};
    DWORD length = 0;
    if (!ReadFile(file.get(), url.data(), url.size(), &length, nullptr) || length == 0 ||
        length > kMaxUrlLength) {
        qzks_Log(Level::Always, "could not read %s\n", path);
        qzks_SetLastError(Error::FileProcessing, "READ", path);
        return std::nullopt;
    }
    return url.data();
}

std::string request_for(const std::string& url) {
    std::string request = R"(<?xml version="1.0" encoding="UTF-8" ?><config><ytrurl>)";
    for (const char& c : url) {
        request += adminclient::xml_form(c);
    }
    return request + "</ytrurl><writeconfig /></config>";
}

BrandingResult send_request(const std::string& request) {
    qzks_Log(Level::Verbose, "register ytr url %s\n", request);
    mrdv_admin_context* created = nullptr;
    if (mrdv_admin_context_create(&created, "", 0, "") != MRDV_ADMIN_STATUS_OK) {
        qzks_Log(Level::Always, "failed create admin context\n");
        // Only a lack of memory leads here, but this is the code that callers know for it.
        qzks_SetLastError(Error::NotAdministrator);
        return BrandingResult::Failure;
    }
    const adminclient::Context context(created);
    kvl::UniqueHandle<char*, mrdv_admin_free> reply;
    const auto result = BrandingResult{mrdv_admin_set(context.get(), request.c_str(), reply.put())};
    if (result != BrandingResult::Success) {
        qzks_Log(Level::Always, "failed register ytr url\n");
    }
    return result == BrandingResult::Failure ? BrandingResult::Refused : result;
}

}  // namespace

BrandingResult qzks_RegisterYtrUrl(const std::string& path) {
    const std::optional<std::wstring> wide = utf8_to_wide(path);
    if (!wide) {
        qzks_SetLastError(Error::PathTooLong);
        return BrandingResult::BadPath;
    }
    const std::optional<std::string> url = read_url(*wide);
    return url ? send_request(request_for(*url)) : BrandingResult::Failure;
}

}  // namespace quords
