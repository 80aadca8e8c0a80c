#pragma once

// The kvl heap: blocks of the Windows process heap, which the C library's free must never see.
// Exhaustion shows as null and in no other way. This header is also valid C.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* kvl_crt_malloc(size_t size);

// A cleared block. Null also when count * size overflows.
void* kvl_crt_calloc(size_t count, size_t size);

// A null block is allocated, and size 0 frees and gives null. On failure the block stays valid.
void* kvl_crt_realloc(void* block, size_t size);

// Null is ignored.
void kvl_crt_free(void* block);

#ifdef __cplusplus
}

extern "C++" {
#include <memory>

namespace kvl {

struct HeapDeleter {
    void operator()(void* block) const { kvl_crt_free(block); }
};

// The one owner of a kvl-heap block: HeapBlock<Record> or HeapBlock<char[]>. Runs no destructor.
template <class T>
using HeapBlock = std::unique_ptr<T, HeapDeleter>;

// One cleared T; empty when memory has run out.
template <class T>
[[nodiscard]] HeapBlock<T> allocate() {
    static_assert(std::is_trivially_destructible_v<T>);
    return HeapBlock<T>(static_cast<T*>(kvl_crt_calloc(1, sizeof(T))));
}

// `count` cleared elements; empty when memory has run out.
template <class T>
[[nodiscard]] HeapBlock<T[]> allocate_array(size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    return HeapBlock<T[]>(static_cast<T*>(kvl_crt_calloc(count, sizeof(T))));
}

}  // namespace kvl
}
#endif
