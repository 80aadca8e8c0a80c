#pragma once

// Requests to the licence manager. Each gives the code in the reply, or a status of the client's
// own. The reply is an XML text for the caller to free, or null when there is none.
//
// A request whose first element is `context` is not sent: its elements `host`, `port` and
// `max_http_content_size` change the context, and it is answered here.

#include "adminclient/context.h"

// Sends a query, with the scope in front of it unless that is null. A `context` request is answered
// with the context's settings.
mrdv_admin_status mrdv_admin_get(mrdv_admin_context* context, const char* scope,
                                 const char* request, char** reply);

// Sends a change, or the contents of a file for "file://" and a path. `reply` may be null only for
// a `context` request: without it nothing is sent.
mrdv_admin_status mrdv_admin_set(mrdv_admin_context* context, const char* request, char** reply);

// mrdv_admin_get for any path.
mrdv_admin_status mrdv_admin_request(mrdv_admin_context* context, const char* path,
                                     const char* scope, const char* request, char** reply);

// Frees a reply. Null is ignored.
void mrdv_admin_free(char* reply);
