#include "adminclient/tls.h"

#include <mbedtls/net_sockets.h>

#include "adminclient/clock.h"
#include "adminclient/sockets.h"
#include "adminclient/tls_hooks.h"
#include "runtime/bytes.h"
#include "runtime/net/errors.h"
#include "runtime/net/transfer.h"
#include "runtime/text/text.h"

namespace {

mrdv_admin_status configure(mrdv_admin_context& context, const char* pem) {
    mbedtls_ssl_config* config = &context.ssl_config;
    if (mbedtls_ctr_drbg_seed(&context.ctr_drbg, mbedtls_entropy_func, &context.entropy, nullptr,
                              0) != 0) {
        return MRDV_ADMIN_RNG_SEED_FAILED;
    }
    // The library does not notice a mutex that could not be created until it first locks it.
    if (context.ctr_drbg.mutex == nullptr ||
        mbedtls_ssl_config_defaults(config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT) != 0) {
        return MRDV_ADMIN_INSUF_MEM;
    }
    mbedtls_ssl_conf_min_version(config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_rng(config, mbedtls_ctr_drbg_random, &context.ctr_drbg);
    mbedtls_ssl_conf_authmode(config, MBEDTLS_SSL_VERIFY_REQUIRED);

    // The library takes a text for PEM only when its NUL is counted.
    if (mbedtls_x509_crt_parse(&context.certificate, reinterpret_cast<const unsigned char*>(pem),
                               kvl_crt_strlen(pem) + 1) != 0) {
        return MRDV_ADMIN_BAD_CERTIFICATE;
    }
    mbedtls_ssl_conf_ca_chain(config, &context.certificate, nullptr);
    mbedtls_ssl_conf_verify(config, mrdv_admin_verify_pinned, &context);
    return MRDV_ADMIN_STATUS_OK;
}

// A result of the socket layer in the library's terms.
int bio_result(int count, int would_block, int failed) {
    if (count >= 0) {
        return count;
    }
    switch (kvl_get_last_error()) {
    case WSAEWOULDBLOCK:
        return would_block;
    case WSAECONNRESET:
        return MBEDTLS_ERR_NET_CONN_RESET;
    default:
        return failed;
    }
}

// Repeats a call of the library while it asks for the socket. All waits share one budget, or a peer
// that sends a byte now and then could hold the caller for ever.
template <class Call>
int repeat_while_blocked(kvl_socket_t socket, uint32_t ms, Call call) {
    const adminclient::Deadline deadline(ms);
    int result = call();
    while (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE) {
        const auto wait = result == MBEDTLS_ERR_SSL_WANT_READ ? mrdv_admin_wait_readable
                                                              : mrdv_admin_wait_writable;
        const uint32_t remaining_ms = deadline.remaining_ms();
        const int ready = remaining_ms != 0 ? wait(socket, remaining_ms) : 0;
        if (ready == 0) {
            kvl_set_last_error(kvl::ESELECTTIMEDOUT);
        }
        result = ready == 1 ? call() : -1;
    }
    return result;
}

}  // namespace

mrdv_admin_status mrdv_admin_tls_setup(mrdv_admin_context* context, const char* pem) {
    if (!adminclient::install_tls_hooks()) {
        return MRDV_ADMIN_INSUF_MEM;
    }
    mbedtls_ssl_config_init(&context->ssl_config);
    mbedtls_x509_crt_init(&context->certificate);
    mbedtls_entropy_init(&context->entropy);
    mbedtls_ctr_drbg_init(&context->ctr_drbg);

    const mrdv_admin_status status = configure(*context, pem);
    if (status == MRDV_ADMIN_STATUS_OK) {
        context->use_tls = 1;
    } else {
        mrdv_admin_tls_release(context);
    }
    return status;
}

void mrdv_admin_tls_release(mrdv_admin_context* context) {
    mbedtls_x509_crt_free(&context->certificate);
    mbedtls_ssl_config_free(&context->ssl_config);
    mbedtls_ctr_drbg_free(&context->ctr_drbg);
    mbedtls_entropy_free(&context->entropy);
    context->use_tls = 0;
}

int mrdv_admin_verify_pinned(void* context, mbedtls_x509_crt* certificate, int /*depth*/,
                             uint32_t* flags) {
    const mbedtls_x509_buf& pinned = static_cast<mrdv_admin_context*>(context)->certificate.raw;
    const mbedtls_x509_buf& shown = certificate->raw;
    if (shown.len == pinned.len && kvl_crt_memcmp(shown.p, pinned.p, pinned.len) == 0) {
        *flags &= ~uint32_t{MBEDTLS_X509_BADCERT_NOT_TRUSTED};
    }
    return 0;
}

int mrdv_admin_bio_send(void* socket, const unsigned char* bytes, size_t length) {
    if (socket == nullptr) {
        return MBEDTLS_ERR_NET_INVALID_CONTEXT;
    }
    const int sent =
        kvl_net_send(*static_cast<kvl_socket_t*>(socket), bytes, static_cast<int>(length));
    return bio_result(sent, MBEDTLS_ERR_SSL_WANT_WRITE, MBEDTLS_ERR_NET_SEND_FAILED);
}

int mrdv_admin_bio_recv(void* socket, unsigned char* buffer, size_t length) {
    if (socket == nullptr) {
        return MBEDTLS_ERR_NET_INVALID_CONTEXT;
    }
    const int received = kvl_net_recv_timeout(*static_cast<kvl_socket_t*>(socket), buffer,
                                              static_cast<int>(length), 0);
    return bio_result(received, MBEDTLS_ERR_SSL_WANT_READ, MBEDTLS_ERR_NET_RECV_FAILED);
}

int mrdv_admin_tls_write(mbedtls_ssl_context* tls, kvl_socket_t socket, const void* bytes,
                         size_t length, uint32_t ms) {
    return repeat_while_blocked(socket, ms, [&] {
        return mbedtls_ssl_write(tls, static_cast<const unsigned char*>(bytes), length);
    });
}

int mrdv_admin_tls_read(mbedtls_ssl_context* tls, kvl_socket_t socket, void* buffer, size_t length,
                        uint32_t ms) {
    kvl_set_last_error(ERROR_SUCCESS);
    const int result = repeat_while_blocked(socket, ms, [&] {
        return mbedtls_ssl_read(tls, static_cast<unsigned char*>(buffer), length);
    });
    // Only the peer's closing alert shows that nothing is missing. The library answers 0 for a
    // bare end of the connection, which anyone on the path can cause at any byte.
    if (result == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
        kvl_set_last_error(WSAEDISCON);
    } else if (result == 0) {
        kvl_set_last_error(WSAECONNABORTED);
    }
    return result > 0 ? result : -1;
}
