#include "adminclient/exchange.h"

#include <algorithm>
#include <string_view>

#include "adminclient/channel.h"
#include "adminclient/clock.h"
#include "adminclient/reply_reader.h"
#include "adminclient/text.h"
#include "adminclient/text_builder.h"
#include "runtime/bytes.h"
#include "runtime/scope_guard.h"
#include "runtime/text/base64.h"

using adminclient::Channel;
using adminclient::ReplyHeader;
using adminclient::ReplyReader;
using adminclient::TextBuilder;

namespace {

constexpr uint32_t kSmallestBodyLimit = 16 * 1024;
constexpr uint32_t kDefaultBodyLimit = 16 * 1024 * 1024;

uint32_t body_limit(const mrdv_admin_context& context) {
    return context.max_http_content_size >= kSmallestBodyLimit ? context.max_http_content_size
                                                               : kDefaultBodyLimit;
}

// The user is a number made up for this request; only the password counts.
bool write_authorization(TextBuilder& request, const char* password) {
    uint32_t user = 0;
    mrdv_admin_time_seed(&user);
    TextBuilder credentials;
    credentials << user << ":" << password;

    char encoded[2 * adminclient::kValueSize];
    const kvl::ScopeGuard wipe([&] { kvl_crt_memzero(encoded, sizeof(encoded)); });
    const std::string_view plain = credentials.view();
    uint32_t size = sizeof(encoded);
    if (!credentials.complete() ||
        !kvl_base64_encode(plain.data(), static_cast<uint32_t>(plain.size()), encoded, &size)) {
        return false;
    }
    // The encoder breaks its lines, and a header field must be one line.
    const char* end = std::copy_if(encoded, encoded + size, encoded, adminclient::is_visible);
    request << "Authorization: Basic " << std::string_view(encoded, end) << "\r\n";
    return true;
}

bool write_request(TextBuilder& request, const mrdv_admin_context& context, const char* path,
                   std::string_view scope, std::string_view body) {
    request << "POST " << path << " HTTP/1.1\r\n"
            << "Host: " << context.host << "\r\n"
            << "User-Agent: MardovenVQD/13.00\r\n"
            << "Accept: */*\r\n"
            << "Content-Length: " << scope.size() + body.size() << "\r\n"
            << "Connection: Keep-Alive\r\n";
    if (context.password[0] != '\0' && !write_authorization(request, context.password)) {
        return false;
    }
    request << "\r\n" << scope << body;
    return request.complete();
}

void remember(mrdv_admin_context& context, const ReplyHeader& header) {
    context.lm_major = header.lm_major;
    context.lm_minor = header.lm_minor;
    context.http_status = header.http_status;
    mrdv_admin_copy(context.server, sizeof(context.server), header.server);
}

mrdv_admin_status converse(mrdv_admin_context& context, std::string_view request,
                           ReplyReader& reader) {
    Channel channel(context);
    mrdv_admin_status status = channel.open();
    if (status == MRDV_ADMIN_STATUS_OK) {
        status = channel.send(request);
    }
    if (status == MRDV_ADMIN_STATUS_OK) {
        status = reader.read(channel);
        remember(context, reader.header());
    }
    return status;
}

mrdv_admin_status hand_over(std::string_view body, char** reply, uint32_t* length) {
    if (body.empty()) {
        return MRDV_ADMIN_STATUS_OK;
    }
    TextBuilder copy;
    *reply = (copy << body).release();
    if (*reply == nullptr) {
        return MRDV_ADMIN_INSUF_MEM;
    }
    *length = static_cast<uint32_t>(body.size());
    return MRDV_ADMIN_STATUS_OK;
}

}  // namespace

mrdv_admin_status mrdv_admin_http_post(mrdv_admin_context* context, const char* path,
                                       const char* scope, const char* body, char** reply,
                                       uint32_t* length) {
    if (path == nullptr || length == nullptr) {
        return MRDV_ADMIN_BAD_PARAMETERS;
    }
    if (reply == nullptr) {
        return MRDV_ADMIN_INVALID_POINTER;
    }
    if (body == nullptr) {
        return MRDV_ADMIN_BAD_PARAMETERS;
    }
    remember(*context, ReplyHeader());
    *reply = nullptr;
    *length = 0;

    TextBuilder request;
    ReplyReader reader(body_limit(*context));
    if (!reader || !write_request(request, *context, path, scope != nullptr ? scope : "", body)) {
        return MRDV_ADMIN_INSUF_MEM;
    }
    const mrdv_admin_status status = converse(*context, request.view(), reader);
    return status == MRDV_ADMIN_STATUS_OK ? hand_over(reader.body(), reply, length) : status;
}
