#include "adminclient/requests.h"

#include <string_view>
#include <utility>

#include "adminclient/exchange.h"
#include "adminclient/local_replies.h"
#include "adminclient/sockets.h"
#include "adminclient/text.h"
#include "adminclient/xml.h"
#include "runtime/files/descriptors.h"
#include "runtime/heap.h"
#include "runtime/text/text.h"

namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr char kContextElement[] = "context";
constexpr size_t kSettingsSize = 4096;

bool is_valid(const mrdv_admin_context* context) {
    return context != nullptr && context->magic == adminclient::kContextMagic;
}

void begin_request(char** reply) {
    // A socket layer that does not start shows later, as a connection that cannot be made.
    mrdv_admin_net_ready();
    if (reply != nullptr) {
        *reply = nullptr;
    }
}

bool is_local(const char* request) {
    char tag[sizeof(kContextElement) + 1];  // one more byte tells a longer tag from this one
    mrdv_admin_xml_first_tag(request, tag, sizeof(tag));
    return kvl_strcasecmp(tag, kContextElement) == 0;
}

void apply_locally(mrdv_admin_context& context, const char* request) {
    char settings[kSettingsSize];
    if (mrdv_admin_xml_element_text(request, kContextElement, settings, sizeof(settings)) != 0) {
        adminclient::apply_settings(context, settings);
    }
}

mrdv_admin_status post(mrdv_admin_context* context, const char* path, const char* scope,
                       const char* request, char** reply) {
    uint32_t length = 0;
    const mrdv_admin_status status =
        mrdv_admin_http_post(context, path, scope, request, reply, &length);
    if (status != MRDV_ADMIN_STATUS_OK) {
        return status;
    }
    // A document is read as a text, up to its first NUL, so one that holds a NUL (or is in UTF-16)
    // would pass for a shorter one, and its code could be missed.
    if (*reply != nullptr && kvl_crt_strlen(*reply) != length) {
        mrdv_admin_free(std::exchange(*reply, nullptr));
        return MRDV_ADMIN_LM_NOT_FOUND;
    }
    return mrdv_admin_reply_code(*reply);
}

mrdv_admin_status read_file(const char* path, kvl::HeapBlock<char[]>& contents) {
    const kvl::Descriptor file(kvl_open(path, kvl::kOpenRead));
    kvl_stat_t facts{};
    if (!file || kvl_fstat(file.get(), &facts) != 0 || facts.size > UINT32_MAX) {
        return MRDV_ADMIN_CANNOT_READ_FILE;
    }
    contents = kvl::allocate_array<char>(facts.size + 1);
    if (!contents) {
        return MRDV_ADMIN_INSUF_MEM;
    }
    const auto size = static_cast<uint32_t>(facts.size);
    return kvl_read(file.get(), contents.get(), size) == size ? MRDV_ADMIN_STATUS_OK
                                                              : MRDV_ADMIN_CANNOT_READ_FILE;
}

mrdv_admin_status set_from_text(mrdv_admin_context* context, const char* request, char** reply) {
    if (!is_local(request)) {
        return post(context, "/adminapi/set", nullptr, request, reply);
    }
    apply_locally(*context, request);
    return adminclient::success_reply(reply);
}

mrdv_admin_status set_from_file(mrdv_admin_context* context, const char* name, char** reply) {
    char path[adminclient::kValueSize];
    mrdv_admin_copy(path, sizeof(path), name);
    mrdv_admin_trim(path);

    kvl::HeapBlock<char[]> contents;
    const mrdv_admin_status status = read_file(path, contents);
    if (status != MRDV_ADMIN_STATUS_OK) {
        const char* error = status == MRDV_ADMIN_CANNOT_READ_FILE ? path : nullptr;
        return mrdv_admin_status_reply(context, status, error, reply);
    }
    return set_from_text(context, contents.get(), reply);
}

}  // namespace

mrdv_admin_status mrdv_admin_get(mrdv_admin_context* context, const char* scope,
                                 const char* request, char** reply) {
    return mrdv_admin_request(context, "/adminapi/get", scope, request, reply);
}

mrdv_admin_status mrdv_admin_request(mrdv_admin_context* context, const char* path,
                                     const char* scope, const char* request, char** reply) {
    if (!is_valid(context)) {
        return MRDV_ADMIN_INVALID_CONTEXT;
    }
    if (request == nullptr || reply == nullptr) {
        return MRDV_ADMIN_INVALID_POINTER;
    }
    begin_request(reply);
    if (!is_local(request)) {
        return post(context, path, scope, request, reply);
    }
    apply_locally(*context, request);
    return mrdv_admin_context_reply(context, reply);
}

mrdv_admin_status mrdv_admin_set(mrdv_admin_context* context, const char* request, char** reply) {
    if (!is_valid(context)) {
        return MRDV_ADMIN_INVALID_CONTEXT;
    }
    if (request == nullptr) {
        return MRDV_ADMIN_INVALID_POINTER;
    }
    begin_request(reply);
    if (kvl_strncasecmp(request, kFileScheme.data(), kFileScheme.size()) == 0) {
        return set_from_file(context, request + kFileScheme.size(), reply);
    }
    return set_from_text(context, request, reply);
}

void mrdv_admin_free(char* reply) {
    kvl_crt_free(reply);
}
