/* A mutex of mbed TLS is a kvl_mutex_t. The admin client supplies the operations. */
#pragma once

typedef struct kvl_mutex* mbedtls_threading_mutex_t;
