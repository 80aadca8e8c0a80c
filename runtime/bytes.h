#pragma once

// Filling, copying and comparing memory. Those that write return `target`; comparisons give 0, or
// the difference of the first differing bytes taken as unsigned. This header is also valid C.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* kvl_crt_memset(void* target, int byte, size_t size);
// The ranges must not overlap.
void* kvl_crt_memcpy(void* target, const void* source, size_t size);
int kvl_crt_memcmp(const void* a, const void* b, size_t size);

// Wipes a secret: the compiler cannot drop the clearing, even if nothing reads the bytes again.
void kvl_crt_memzero(void* target, size_t size);

// With size 0 these four look at neither pointer.
void* kvl_memset(void* target, int byte, size_t size);
// Acts as a forward copy of one byte at a time, also where the ranges overlap.
void* kvl_memcpy(void* target, const void* source, size_t size);
void* kvl_memmove(void* target, const void* source, size_t size);
int kvl_memcmp(const void* a, const void* b, size_t size);

#ifdef __cplusplus
}
#endif
