#include "runtime/heap.h"

#include <windows.h>

void* kvl_crt_malloc(size_t size) {
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void* kvl_crt_calloc(size_t count, size_t size) {
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        return nullptr;
    }
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, total);
}

void* kvl_crt_realloc(void* block, size_t size) {
    if (size == 0) {
        kvl_crt_free(block);
        return nullptr;
    }
    return block != nullptr ? HeapReAlloc(GetProcessHeap(), 0, block, size) : kvl_crt_malloc(size);
}

void kvl_crt_free(void* block) {
    if (block != nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}
