#pragma once

#include <windows.h>

#include <cstdio>
#include <utility>

#include "runtime/scope_guard.h"

namespace kvl {

// Puts the thread's last Windows error back when the scope is left, so that clean-up and logging
// never hide the reason of a failure.
[[nodiscard]] inline auto keep_last_error() {
    return ScopeGuard([error = GetLastError()] { SetLastError(error); });
}

// The one owner of a handle or block. Null and all ones, which Windows uses by turns for "no
// handle", both count as empty, and get() gives null for both. Closing keeps the last error.
template <class Handle, auto Close>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }

    explicit operator bool() const { return handle_ != Handle{} && (INT_PTR)handle_ != -1; }
    [[nodiscard]] Handle get() const { return *this ? handle_ : Handle{}; }
    [[nodiscard]] Handle release() { return std::exchange(handle_, Handle{}); }

    // Where a function with an out parameter stores the handle: RegOpenKeyExA(..., key.put()).
    [[nodiscard]] Handle* put() {
        reset();
        return &handle_;
    }

    void reset(Handle handle = Handle{}) noexcept {
        if (*this) {
            const auto kept = keep_last_error();
            Close(handle_);
        }
        handle_ = handle;
    }

private:
    Handle handle_{};
};

namespace detail {
// The address of an imported function is no constant, so these stand in as template arguments.
inline void close_handle(HANDLE handle) {
    CloseHandle(handle);
}
inline void close_search(HANDLE search) {
    FindClose(search);
}
inline void close_key(HKEY key) {
    RegCloseKey(key);
}
inline void free_library(HMODULE module) {
    FreeLibrary(module);
}
inline void free_local(void* block) {
    LocalFree(block);
}
inline void close_stream(std::FILE* stream) {
    std::fclose(stream);
}
}  // namespace detail

using Handle = UniqueHandle<HANDLE, detail::close_handle>;
using Search = UniqueHandle<HANDLE, detail::close_search>;
using RegKey = UniqueHandle<HKEY, detail::close_key>;
using Module = UniqueHandle<HMODULE, detail::free_library>;
using Stream = UniqueHandle<std::FILE*, detail::close_stream>;

template <class T>
using LocalBlock = UniqueHandle<T*, detail::free_local>;

}  // namespace kvl
