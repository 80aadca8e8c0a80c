#pragma once

#include <cstdint>
#include <string>

#include "cvwcommon/config_line.h"

namespace quords {

// The files that an uninstall could not delete.
struct FilesLeft {
    bool any = false;
    std::string names;  // One on each line, as many as the message has room for.
};

// Carries out each of the line's action bits. A step that fails stops nothing.
void run_uninstall_actions(const UninstallLine& line, FilesLeft& left);

enum class FileRemoval : std::uint32_t { Absent = 0, LeftInPlace = 1, Deleted = 2 };

// Tries for five seconds, and on a read-only file too.
FileRemoval qzks_RemoveFile(const UninstallLine& line);

// Only an empty folder goes.
void qzks_RemoveDirectory(const UninstallLine& line);

}  // namespace quords
