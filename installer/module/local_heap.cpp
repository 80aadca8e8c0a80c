// The DLL's C++ objects live on the local heap. The array and nothrow forms lead here by
// themselves.

#include <windows.h>

#include <algorithm>
#include <new>

#include "installer/export_guard.h"
#include "runtime/unique_handle.h"

void* operator new(std::size_t size) {
    const auto kept = kvl::keep_last_error();
    void* const block = LocalAlloc(LMEM_FIXED, std::max<std::size_t>(size, 1));
    if (block == nullptr) {
        throw quords::OutOfMemory(size);
    }
    return block;
}

void operator delete(void* block) noexcept {
    const auto kept = kvl::keep_last_error();
    LocalFree(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept {
    operator delete(block);
}
