#include "adminclient/tls_hooks.h"

#include <mbedtls/platform.h>
#include <mbedtls/threading.h>

#include <cstdio>
#include <utility>

#include "runtime/heap.h"

void mrdv_admin_mutex_init_hook(kvl_mutex_t* mutex) {
    if (kvl_mutex_create(mutex) != 0) {
        *mutex = nullptr;
    }
}

void mrdv_admin_mutex_free_hook(kvl_mutex_t* mutex) {
    if (*mutex != nullptr) {
        kvl_mutex_destroy(std::exchange(*mutex, nullptr));
    }
}

int mrdv_admin_mutex_lock_hook(kvl_mutex_t* mutex) {
    return kvl_mutex_lock(*mutex) == 0 ? 0 : -1;
}

int mrdv_admin_mutex_unlock_hook(kvl_mutex_t* mutex) {
    return kvl_mutex_unlock(*mutex) == 0 ? 0 : -1;
}

void* mrdv_admin_calloc_hook(size_t count, size_t size) {
    return kvl_crt_calloc(count, size);
}

void mrdv_admin_free_hook(void* block) {
    kvl_crt_free(block);
}

bool adminclient::install_tls_hooks() {
    static kvl_mutex_t hook_mutex = nullptr;
    static bool installed = false;

    if (kvl_mutex_lock_lazy(&hook_mutex) != 0) {
        return false;
    }
    if (!installed) {
        mbedtls_threading_set_alt(mrdv_admin_mutex_init_hook, mrdv_admin_mutex_free_hook,
                                  mrdv_admin_mutex_lock_hook, mrdv_admin_mutex_unlock_hook);
        mbedtls_platform_set_calloc_free(mrdv_admin_calloc_hook, mrdv_admin_free_hook);
        mbedtls_platform_set_snprintf(std::snprintf);
        installed = true;
    }
    kvl_mutex_unlock(hook_mutex);
    return true;
}
