/* Put in front of each LibTomCrypt source: its heap and memory functions are the kvl layer's. */
#pragma once

#include "runtime/bytes.h"
#include "runtime/heap.h"

#define XMALLOC kvl_crt_malloc
#define XCALLOC kvl_crt_calloc
#define XREALLOC kvl_crt_realloc
#define XFREE kvl_crt_free
#define XMEMCPY kvl_crt_memcpy
#define XMEMCMP kvl_crt_memcmp
