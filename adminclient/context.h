#pragma once

// The admin client talks to the licence manager's administration interface. Create a context, make
// requests on it one at a time (requests.h), and destroy it. Different contexts may be used from
// different threads once the socket layer is started.

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cstdint>
#include <memory>

#include "adminclient/reply_header.h"
#include "adminclient/status.h"
#include "runtime/net/winsock.h"

namespace adminclient {
inline constexpr uint64_t kContextMagic = 0x2203090523091511;
inline constexpr size_t kValueSize = 1024;
}  // namespace adminclient

struct mrdv_admin_context {
    uint64_t magic;  // kContextMagic, once the context is complete

    // From the last reply.
    uint16_t lm_major;
    uint16_t lm_minor;
    uint16_t http_status;
    char server[adminclient::kServerSize];

    char host[adminclient::kValueSize];
    uint16_t port;
    char password[adminclient::kValueSize];       // empty for none
    char password_hash[adminclient::kValueSize];  // its MD5, in hexadecimal
    kvl_socket_t socket;                          // open only during an exchange
    uint16_t reserved;
    uint32_t max_http_content_size;  // below 16 KiB it stands for the default of 16 MiB
    char* vendor_code;               // null, or a kvl-heap text that the context owns

    uint32_t use_tls;  // 1 when the members below are set up
    mbedtls_x509_crt certificate;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context ctr_drbg;
    mbedtls_ssl_config ssl_config;
};

// A context for plain HTTP. No host, or "local", means this computer, and port 0 the usual one. The
// password may be null. After a failure *context is null.
mrdv_admin_status mrdv_admin_context_create(mrdv_admin_context** context, const char* host,
                                            uint16_t port, const char* password);

// A context from an XML text with the element `host` and, optionally, `port`, `password` and
// `certificate`. With a certificate, in PEM form, it speaks TLS and trusts nothing else.
mrdv_admin_status mrdv_admin_context_from_scope(mrdv_admin_context** context, const char* scope);

// Wipes and frees a context. Null is accepted.
mrdv_admin_status mrdv_admin_context_destroy(mrdv_admin_context* context);

namespace adminclient {

struct ContextDeleter {
    void operator()(mrdv_admin_context* context) const { mrdv_admin_context_destroy(context); }
};
using Context = std::unique_ptr<mrdv_admin_context, ContextDeleter>;

// Takes over the host, port and size limit that the text of a `context` element names.
void apply_settings(mrdv_admin_context& context, const char* settings);

}  // namespace adminclient
