#include "runtime/bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Small and constant, so that the compiler tests a block for equality inline, a word at a time.
constexpr size_t kCompareBlock = 32;

bool starts_inside(const void* target, const void* source, size_t size) {
    return reinterpret_cast<std::uintptr_t>(target) - reinterpret_cast<std::uintptr_t>(source) <
           size;
}

}  // namespace

void* kvl_crt_memset(void* target, int byte, size_t size) {
    return std::memset(target, byte, size);
}

void* kvl_crt_memcpy(void* target, const void* source, size_t size) {
    return std::memcpy(target, source, size);
}

// The C library's memcmp promises only the sign of its result.
int kvl_crt_memcmp(const void* a, const void* b, size_t size) {
    const auto* left = static_cast<const unsigned char*>(a);
    const auto* right = static_cast<const unsigned char*>(b);
    size_t at = 0;
    while (size - at >= kCompareBlock && std::memcmp(left + at, right + at, kCompareBlock) == 0) {
        at += kCompareBlock;
    }
    while (at < size && left[at] == right[at]) {
        ++at;
    }
    return at < size ? left[at] - right[at] : 0;
}

void kvl_crt_memzero(void* target, size_t size) {
    kvl_memset(target, 0, size);
    // The compiler must assume that this reads the bytes, so the clearing is no dead store.
    asm volatile("" : : "r"(target) : "memory");
}

void* kvl_memset(void* target, int byte, size_t size) {
    return size != 0 ? std::memset(target, byte, size) : target;
}

// A forward copy onto bytes just behind its source repeats the bytes between the two: each copied
// byte is read again a distance further on. So once that distance is copied, what is done is copied
// on behind it, doubling each time, and no copy overlaps its own source.
void* kvl_memcpy(void* target, const void* source, size_t size) {
    if (!starts_inside(target, source, size)) {
        return kvl_memmove(target, source, size);
    }
    auto* const out = static_cast<char*>(target);
    const size_t distance = static_cast<size_t>(out - static_cast<const char*>(source));
    if (distance == 0) {
        return target;
    }
    std::memcpy(out, source, distance);
    for (size_t done = distance; done < size;) {
        const size_t step = std::min(done, size - done);
        std::memcpy(out + done, out, step);
        done += step;
    }
    return target;
}

void* kvl_memmove(void* target, const void* source, size_t size) {
    return size != 0 ? std::memmove(target, source, size) : target;
}

int kvl_memcmp(const void* a, const void* b, size_t size) {
    return kvl_crt_memcmp(a, b, size);
}
