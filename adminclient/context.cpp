#include "adminclient/context.h"

#include <algorithm>
#include <span>

#include "adminclient/text.h"
#include "adminclient/tls.h"
#include "adminclient/xml.h"
#include "runtime/bytes.h"
#include "runtime/heap.h"
#include "runtime/md5.h"
#include "runtime/net/host_names.h"
#include "runtime/net/socket.h"
#include "runtime/scope_guard.h"
#include "runtime/text/text.h"

using adminclient::Context;
using adminclient::kValueSize;
using adminclient::leading_decimal;

namespace {

constexpr uint16_t kDefaultPort = 1947;
constexpr char kIntegratedHost[] = "mrdv_integrated_lm";
constexpr char kLocalHost[] = "local";

bool is_named(const char* host, const char* name) {
    return kvl_strcasecmp(host, name) == 0;
}

void set_host(mrdv_admin_context& context, const char* host) {
    mrdv_admin_copy(context.host, sizeof(context.host), host);
    mrdv_admin_trim(context.host);
}

void set_port(mrdv_admin_context& context, uint32_t number) {
    const auto port = static_cast<uint16_t>(number);
    context.port = port != 0 ? port : kDefaultPort;
}

void set_password(mrdv_admin_context& context, const char* password) {
    mrdv_admin_copy(context.password, sizeof(context.password), password);
    kvl_md5_hex(password, static_cast<uint32_t>(kvl_crt_strlen(password)), context.password_hash);
}

Context new_context() {
    Context context(kvl::allocate<mrdv_admin_context>().release());
    if (context) {
        context->socket = kvl::kNoSocket;
        context->port = kDefaultPort;
        set_password(*context, "");
    }
    return context;
}

mrdv_admin_context* completed(Context context) {
    context->magic = adminclient::kContextMagic;
    return context.release();
}

bool read_element(const char* xml, const char* name, std::span<char> value) {
    return mrdv_admin_xml_element_text(xml, name, value.data(), value.size()) != 0;
}

bool read_trimmed(const char* xml, const char* name, std::span<char> value) {
    const bool found = read_element(xml, name, value);
    mrdv_admin_trim(value.data());
    return found;
}

mrdv_admin_status read_scope(mrdv_admin_context& context, const char* scope,
                             std::span<char> value) {
    if (read_element(scope, "host", value)) {
        set_host(context, value.data());
    }
    if (context.host[0] == '\0') {
        return MRDV_ADMIN_BAD_SCOPE;
    }
    if (is_named(context.host, kIntegratedHost)) {
        return MRDV_ADMIN_NO_INTEGRATED_LM;
    }
    if (read_trimmed(scope, "port", value)) {
        set_port(context, leading_decimal(value.data()));
    }
    if (read_element(scope, "password", value)) {
        set_password(context, value.data());
    }
    return read_element(scope, "certificate", value) ? mrdv_admin_tls_setup(&context, value.data())
                                                     : MRDV_ADMIN_STATUS_OK;
}

}  // namespace

mrdv_admin_status mrdv_admin_context_create(mrdv_admin_context** context, const char* host,
                                            uint16_t port, const char* password) {
    if (context == nullptr) {
        return MRDV_ADMIN_INVALID_CONTEXT;
    }
    *context = nullptr;
    if (host != nullptr && is_named(host, kIntegratedHost)) {
        return MRDV_ADMIN_NO_INTEGRATED_LM;
    }
    Context created = new_context();
    if (!created) {
        return MRDV_ADMIN_INSUF_MEM;
    }
    set_host(*created, host != nullptr ? host : "");
    if (created->host[0] == '\0' || is_named(created->host, kLocalHost)) {
        set_host(*created, kvl::kLoopbackHostName);
    }
    set_port(*created, port);
    set_password(*created, password != nullptr ? password : "");
    *context = completed(std::move(created));
    return MRDV_ADMIN_STATUS_OK;
}

mrdv_admin_status mrdv_admin_context_from_scope(mrdv_admin_context** context, const char* scope) {
    if (context == nullptr) {
        return MRDV_ADMIN_INVALID_CONTEXT;
    }
    *context = nullptr;
    if (scope == nullptr || *scope == '\0') {
        return MRDV_ADMIN_BAD_SCOPE;
    }
    const size_t value_size = std::max(kvl_crt_strlen(scope), kValueSize);
    const auto value = kvl::allocate_array<char>(value_size);
    Context created = new_context();
    if (!value || !created) {
        return MRDV_ADMIN_INSUF_MEM;
    }
    const kvl::ScopeGuard wipe_password([&] { kvl_crt_memzero(value.get(), value_size); });
    const mrdv_admin_status status = read_scope(*created, scope, {value.get(), value_size});
    if (status == MRDV_ADMIN_STATUS_OK) {
        *context = completed(std::move(created));
    }
    return status;
}

mrdv_admin_status mrdv_admin_context_destroy(mrdv_admin_context* context) {
    if (context == nullptr) {
        return MRDV_ADMIN_STATUS_OK;
    }
    if (context->socket != kvl::kNoSocket) {
        kvl_net_close(context->socket);
    }
    kvl_crt_free(context->vendor_code);
    if (context->use_tls == 1) {
        mrdv_admin_tls_release(context);
    }
    kvl_crt_memzero(context, sizeof(*context));
    kvl_crt_free(context);
    return MRDV_ADMIN_STATUS_OK;
}

void adminclient::apply_settings(mrdv_admin_context& context, const char* settings) {
    context.lm_major = 0;
    context.lm_minor = 0;
    char value[kValueSize];
    if (read_trimmed(settings, "host", value)) {
        const bool is_local = is_named(value, kLocalHost) ||
                              is_named(value, kvl::kLoopbackHostName) || is_named(value, "0");
        set_host(context, is_local ? "127.0.0.1" : value);
    }
    if (read_trimmed(settings, "port", value)) {
        set_port(context, leading_decimal(value));
    }
    if (read_trimmed(settings, "max_http_content_size", value)) {
        context.max_http_content_size = leading_decimal(value);
    }
}
