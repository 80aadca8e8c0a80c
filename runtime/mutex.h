#pragma once

// A lock that is not recursive. Locking it twice, or unlocking it when nobody holds it, ends the
// process through kvl_fatal_error instead of hanging or corrupting it. Results are 0,
// kvl::kBadAddress for a null argument, or kvl::kNoMemory.

#include "runtime/error_numbers.h"

struct kvl_mutex;
using kvl_mutex_t = kvl_mutex*;

int kvl_mutex_create(kvl_mutex_t* mutex);
int kvl_mutex_lock(kvl_mutex_t mutex);
int kvl_mutex_unlock(kvl_mutex_t mutex);
// Takes a mutex that was created and is not locked.
void kvl_mutex_destroy(kvl_mutex_t mutex);

// Locks the mutex in a process-wide slot that starts as null, creating it on first use. Threads
// that race for the first use all end up with the same mutex.
int kvl_mutex_lock_lazy(kvl_mutex_t* slot);

// The bookkeeping of a condition wait, before and after the wait itself. Null is ignored.
void kvl_mutex_mark_released(kvl_mutex_t mutex);
void kvl_mutex_mark_acquired(kvl_mutex_t mutex);
