#include "drivers/sessions/session_page.h"

#include <curl/curl.h>

#include <cstdint>
#include <exception>

#include "runtime/heap.h"
#include "runtime/text/text.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

// libcurl is built without proxy support, so the environment cannot send this elsewhere.
constexpr char kPageAddress[] = "http://127.0.0.1:1947/_int_/tab_sessions.html";

using Transfer = kvl::UniqueHandle<CURL*, curl_easy_cleanup>;

char* duplicate_text(const char* text) {
    auto* copy = static_cast<char*>(kvl_crt_malloc(kvl_crt_strlen(text) + 1));
    return copy != nullptr ? kvl_crt_strcpy(copy, text) : nullptr;
}

bool download(std::string& page) {
    const Transfer transfer(curl_easy_init());
    CURL* const handle = transfer.get();
    return handle != nullptr && curl_easy_setopt(handle, CURLOPT_URL, kPageAddress) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, qzks_SessionWriteCallback) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_WRITEDATA, &page) == CURLE_OK &&
           curl_easy_perform(handle) == CURLE_OK;
}

}  // namespace

std::optional<std::string> fetch_session_page() {
    // Started and stopped for each fetch, so that an unloaded DLL leaves Winsock as it found it.
    if (curl_global_init_mem(CURL_GLOBAL_DEFAULT, kvl_crt_malloc, kvl_crt_free, kvl_crt_realloc,
                             duplicate_text, kvl_crt_calloc) != CURLE_OK) {
        return std::nullopt;
    }
    const kvl::ScopeGuard stop_library(curl_global_cleanup);
    std::string page;
    if (!download(page)) {
        return std::nullopt;
    }
    return page;
}

std::size_t qzks_SessionWriteCallback(const char* data, std::size_t size, std::size_t count,
                                      void* page) noexcept {
    try {
        static_cast<std::string*>(page)->append(data, size * count);
        return size * count;
    } catch (const std::exception&) {
        return SIZE_MAX;
    }
}

}  // namespace quords
