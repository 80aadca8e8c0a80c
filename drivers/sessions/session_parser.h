#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quords.h"

namespace quords {

// The sessions on the licence manager's page: each of its objects but the last, whether their keys
// are quoted or not. Nothing when the page has no '{' or its objects cannot be read.
std::optional<std::vector<quords_session>> parse_session_page(const std::string& page);

}  // namespace quords
