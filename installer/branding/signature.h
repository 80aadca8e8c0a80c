#pragma once

#include <string>

#include "installer/branding/branding_result.h"

namespace quords {

// Success when Windows trusts the Authenticode signature of a file (UTF-8 path) and its signer is
// an accepted publisher. Otherwise the log says why not, and the result is Failure with
// Error::Validation, or BadPath.
BrandingResult qzks_VerifyFileSignature(const std::string& path);

}  // namespace quords
