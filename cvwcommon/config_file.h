#pragma once

#include <cstdio>

#include "cvwcommon/config_line.h"
#include "cvwcommon/status.h"

namespace quords {

// Reads the next line. Otherwise it sets and gives EndOfFile, or BadConfiguration for a line that
// is too long, lacks its line feed or cannot be read.
Error qzks_ReadConfigLine(std::FILE* stream, InstallLine& line);
Error qzks_ReadConfigLine(std::FILE* stream, UninstallLine& line);

}  // namespace quords
