#pragma once

#include "package/licence_manager/http.h"

namespace stand_in {

// The sessions page and the administration interface; 404 for anything else.
HttpReply answer(const HttpRequest& request);

}  // namespace stand_in
