#pragma once

#include "cvwcommon/status.h"

namespace quords {

struct ErrorText {
    Error code;
    bool internal;  // Not the user's to mend: the message says whom to ask.
    const char* format;
};

const ErrorText& error_text(Error code);

}  // namespace quords
