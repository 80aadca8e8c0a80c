#pragma once

// Replies that are made here, in the form of the licence manager's. When there is no memory for
// one, *reply is null and the status is MRDV_ADMIN_INSUF_MEM.

#include "adminclient/context.h"

// Describes the context's target. Of the password it shows only the hash.
mrdv_admin_status mrdv_admin_context_reply(const mrdv_admin_context* context, char** reply);

// Gives `status` and, unless `reply` is null, a reply that states it. The error text may be null.
mrdv_admin_status mrdv_admin_status_reply(const mrdv_admin_context* context,
                                          mrdv_admin_status status, const char* error,
                                          char** reply);

namespace adminclient {

// Code 0 and nothing else, unless `reply` is null.
mrdv_admin_status success_reply(char** reply);

}  // namespace adminclient
