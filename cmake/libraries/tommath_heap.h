/* Put in front of each LibTomMath source: the library allocates from the kvl heap. */
#pragma once

#include "runtime/heap.h"

/* The library passes the block's old size along, which the kvl heap has no use for. */
static inline void* realloc_sized(void* block, size_t old_size, size_t new_size) {
    return kvl_crt_realloc(block, new_size);
}

static inline void free_sized(void* block, size_t size) {
    kvl_crt_free(block);
}

#define MP_MALLOC kvl_crt_malloc
#define MP_CALLOC kvl_crt_calloc
#define MP_REALLOC realloc_sized
#define MP_FREE free_sized
