#pragma once

#include <cstdint>

#include "adminclient/context.h"

// Posts the scope, which may be null, and the body to a path of the licence manager, on a
// connection of its own. On success *reply is the answer's body, to be freed with mrdv_admin_free,
// or null when the answer had none. The context keeps what the answer's header said.
mrdv_admin_status mrdv_admin_http_post(mrdv_admin_context* context, const char* path,
                                       const char* scope, const char* body, char** reply,
                                       uint32_t* length);
