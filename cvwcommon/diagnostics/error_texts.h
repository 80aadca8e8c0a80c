#pragma once

#include "cvwcommon/status.h"

namespace quords {

struct ErrorText {
    Error code;
    bool internal;  // Not the user's to mend: the message says whom to ask.
    const char* format;
};

const ErrorText& error_text(Error code);

// What the message of Error::FilesLeft says of the list that follows: only files, or files,
// services and registry keys. The second is no longer than the first, so the list keeps its room.
constexpr char kFilesLeftHeading[] =
    "The following files could not be deleted. The files are in use or access was denied.\nDelete these files manually.";
constexpr char kLeftoversHeading[] =
    "The following could not be removed. They are in use or access was denied.\nRemove them manually.";
static_assert(sizeof(kLeftoversHeading) <= sizeof(kFilesLeftHeading));

}  // namespace quords
