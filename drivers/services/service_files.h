#pragma once

// The program files of services. All paths are ANSI. A path that cannot be had or does not fit
// kPathSize fails the operation before anything is touched. None of these sets an error.

#include <string>
#include <string_view>

#include "cvwcommon/files/paths.h"

namespace quords {

// Asks the shell for the 32-bit Common Files folder.
bool GetCommonFilesX86Folder(PathBuffer& folder);

// Where a path goes: to a file function, which takes kPathSize, or into a command line, which has
// room of its own.
enum class PathRoom { Path, Any };

// The full path of a file in the licence manager's folder, or below the system folder. Empty on
// failure.
std::string shared_file_path(std::string_view name, PathRoom room = PathRoom::Path);
std::string system_file_path(std::string_view name);

// Of two files in the licence manager's folder: whether the installed one is missing or older.
bool IsNewerFileVersion(const std::string& installed_name, const std::string& new_name);

// Copies the new file over the installed one, read-only, hidden or system as it may be, trying for
// half a minute. When a copy breaks off midway, Windows deletes the target; the new file stays, for
// the next install.
bool ReplaceSharedFile(const std::string& installed_name, const std::string& new_name);

// Renames a file of the system folder over another, read-only as it may be, trying for half a
// minute. After a failure the target is as it was, but for those attributes.
bool ReplaceSystemFile(const std::string& target_name, const std::string& source_name);

}  // namespace quords
