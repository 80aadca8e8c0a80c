#pragma once

// Removing folders. Failures are logged at most; none sets an error. No removal acts on a path that
// had to be cut.

#include <string>

#include "cvwcommon/status.h"

namespace quords {

// Deletes the files of a folder below the Windows folder. False when its listing broke off.
bool qzks_DeleteFolderFiles(const char* folder);

// Removes an empty folder below the Windows folder. A missing one is no failure.
Status qzks_RemoveFolder(const char* folder);

// Removes the folder whose ANSI path is `folder` directly followed by `name`, with its files. True
// when it is gone.
bool qzks_ClearAndRemoveFolder(const std::string& folder, const std::string& name);

// Empties a folder (UTF-8). A link is removed and never entered. False when something stayed.
bool qzks_DeleteTree(const std::string& folder);

// Deletes the "*.id" files of a folder (UTF-8), and the folder if that empties it. False when the
// folder did not exist, or held such files and stayed.
bool qzks_DeleteIdFolder(const std::string& folder);

// qzks_DeleteIdFolder of the licence manager's folders of these names.
void qzks_ClearTemplates();
bool qzks_ClearLmid();

// Removes the licence manager's folder, unless a vendor's library lives there.
void qzks_PurgeCommonFolder();

}  // namespace quords
