#pragma once

#include <cstdint>

namespace quords {

// How a step of the branded installer ended. Any other value is the admin status of a URL request
// that was not accepted, which does not fail the installation.
enum class BrandingResult : std::uint32_t {
    Success = 0,
    Failure = 1,  // The error is set.
    Refused = 2,  // Stands for the licence manager's code 1, which would pass for Failure.
    BadPath = 9,  // Error::PathTooLong is set.
};

}  // namespace quords
