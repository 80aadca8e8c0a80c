#pragma once

#include <string>

#include "installer/branding/branding_result.h"

namespace quords {

// Hands the URL that a properties file (UTF-8 path) holds to this computer's licence manager. A
// file that is empty, or longer than 259 bytes, is a Failure.
BrandingResult qzks_RegisterYtrUrl(const std::string& path);

}  // namespace quords
