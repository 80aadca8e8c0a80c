#pragma once

// TLS 1.2 with one pinned certificate, over a non-blocking socket.

#include <mbedtls/ssl.h>

#include <cstddef>
#include <cstdint>

#include "adminclient/context.h"

// Makes a context speak TLS and trust only this certificate. A failure leaves nothing to release.
mrdv_admin_status mrdv_admin_tls_setup(mrdv_admin_context* context, const char* pem);
void mrdv_admin_tls_release(mrdv_admin_context* context);

// The library's verify callback. It trusts the pinned certificate whoever signed it, and leaves
// every other objection, such as expiry, standing.
int mrdv_admin_verify_pinned(void* context, mbedtls_x509_crt* certificate, int depth,
                             uint32_t* flags);

// The library's send and receive callbacks. `socket` points to a kvl_socket_t.
int mrdv_admin_bio_send(void* socket, const unsigned char* bytes, size_t length);
int mrdv_admin_bio_recv(void* socket, unsigned char* buffer, size_t length);

// These two wait for the socket as the library needs, for `ms` in all, and give a byte count. When
// a wait runs out they give -1 with the last error kvl::ESELECTTIMEDOUT.

// The first write shakes hands. An error of the library is passed on.
int mrdv_admin_tls_write(mbedtls_ssl_context* tls, kvl_socket_t socket, const void* bytes,
                         size_t length, uint32_t ms);

// Every failure is -1. The last error is WSAEDISCON if, and only if, the peer has closed in order,
// with its closing alert; a connection that ends without one leaves WSAECONNABORTED.
int mrdv_admin_tls_read(mbedtls_ssl_context* tls, kvl_socket_t socket, void* buffer, size_t length,
                        uint32_t ms);
