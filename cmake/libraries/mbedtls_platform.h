/* Put in front of each mbed TLS source. */
#pragma once

#include <stdio.h>

/* Secrets are wiped by the kvl layer. */
#define MBEDTLS_PLATFORM_ZEROIZE_ALT
#define mbedtls_platform_zeroize kvl_crt_memzero

/* Where it sees this macro the library imports _vsnprintf_s, which XP's C run-time lacks. */
#undef _TRUNCATE
