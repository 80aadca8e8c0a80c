#include "runtime/mutex.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "runtime/fatal_error.h"
#include "runtime/heap.h"

// A critical section lets its holder in again; `held` is how that is noticed.
struct kvl_mutex {
    CRITICAL_SECTION section;
    std::int32_t held;
};

namespace {

void change_held(kvl_mutex& mutex, bool held, const char* misuse) {
    if ((mutex.held != 0) == held) {
        kvl_fatal_error(misuse);
    }
    mutex.held = held ? 1 : 0;
}

}  // namespace

int kvl_mutex_create(kvl_mutex_t* mutex) {
    if (mutex == nullptr) {
        return kvl::kBadAddress;
    }
    kvl::HeapBlock<kvl_mutex> created = kvl::allocate<kvl_mutex>();
    if (!created) {
        return kvl::kNoMemory;
    }
    InitializeCriticalSection(&created->section);
    *mutex = created.release();
    return 0;
}

int kvl_mutex_lock(kvl_mutex_t mutex) {
    if (mutex == nullptr) {
        return kvl::kBadAddress;
    }
    EnterCriticalSection(&mutex->section);
    change_held(*mutex, true, "QUOR API has a recursive deadlock in lock!\n");
    return 0;
}

int kvl_mutex_unlock(kvl_mutex_t mutex) {
    if (mutex == nullptr) {
        return kvl::kBadAddress;
    }
    change_held(*mutex, false, "QUOR API has a recursive deadlock in unlock!\n");
    LeaveCriticalSection(&mutex->section);
    return 0;
}

void kvl_mutex_destroy(kvl_mutex_t mutex) {
    DeleteCriticalSection(&mutex->section);
    kvl_crt_free(mutex);
}

int kvl_mutex_lock_lazy(kvl_mutex_t* slot) {
    if (slot == nullptr) {
        return kvl::kBadAddress;
    }
    const std::atomic_ref installed(*slot);
    if (installed.load() == nullptr) {
        kvl_mutex_t created = nullptr;
        if (const int error = kvl_mutex_create(&created); error != 0) {
            return error;
        }
        if (kvl_mutex_t none = nullptr; !installed.compare_exchange_strong(none, created)) {
            kvl_mutex_destroy(created);
        }
    }
    return kvl_mutex_lock(installed.load());
}

void kvl_mutex_mark_released(kvl_mutex_t mutex) {
    if (mutex != nullptr) {
        change_held(*mutex, false, "QUOR API has a condition variable deadlock on release!\n");
    }
}

void kvl_mutex_mark_acquired(kvl_mutex_t mutex) {
    if (mutex != nullptr) {
        change_held(*mutex, true, "QUOR API has a condition variable deadlock on acquire!\n");
    }
}
