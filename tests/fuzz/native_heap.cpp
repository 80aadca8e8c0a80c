#include <cstdlib>

#include "runtime/heap.h"

void* kvl_crt_malloc(size_t size) {
    return std::malloc(size);
}

void* kvl_crt_calloc(size_t count, size_t size) {
    return std::calloc(count, size);
}

void* kvl_crt_realloc(void* block, size_t size) {
    return std::realloc(block, size);
}

void kvl_crt_free(void* block) {
    std::free(block);
}
