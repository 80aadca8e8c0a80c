#pragma once

// The hooks through which mbed TLS uses the kvl heap and mutexes.

#include <cstddef>

#include "runtime/mutex.h"

// A mutex that cannot be created is null, and locking or unlocking it gives -1.
void mrdv_admin_mutex_init_hook(kvl_mutex_t* mutex);
void mrdv_admin_mutex_free_hook(kvl_mutex_t* mutex);
int mrdv_admin_mutex_lock_hook(kvl_mutex_t* mutex);
int mrdv_admin_mutex_unlock_hook(kvl_mutex_t* mutex);

void* mrdv_admin_calloc_hook(size_t count, size_t size);
void mrdv_admin_free_hook(void* block);

namespace adminclient {

// Installs the hooks, once for the process and from any thread. False when memory has run out.
[[nodiscard]] bool install_tls_hooks();

}  // namespace adminclient
