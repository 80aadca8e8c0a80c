#pragma once

#include <gmock/gmock.h>

#include <string>

#include "cvwcommon/diagnostics/last_error.h"

namespace quords {

// Checks the error that a driver step has set, and clears it so that it cannot pass a later check.
inline void expect_error(Error code, const std::string& message_part) {
    EXPECT_EQ(last_error().code, code);
    EXPECT_EQ(last_error().source, SourceGroup::InstDrv);
    EXPECT_THAT(last_error().message.data(), testing::HasSubstr(message_part));
    qzks_ClearLastError();
}

}  // namespace quords
