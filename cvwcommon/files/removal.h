#pragma once

// Removing folders. Failures are logged at most; none sets an error. No removal acts on a path that
// had to be cut, nor lists, deletes or removes anything through a junction or folder link: what
// lies behind one is not the installation's. Each folder that a removal lists or deletes in is held
// with its way below the system's folder (FolderPin) from the check until its deletes are done, so
// that nobody can swap one for a link meanwhile.

#include <string>

#include "cvwcommon/status.h"

namespace quords {

// Deletes the files of a folder below the Windows folder. False when its listing broke off. A link
// in the folder's place is not entered.
bool qzks_DeleteFolderFiles(const char* folder);

// Removes an empty folder below the Windows folder, or the link in its place. A missing one is no
// failure.
Status qzks_RemoveFolder(const char* folder);

// Removes the folder whose ANSI path is `folder` directly followed by `name`, with its files, or
// the link in its place. True when it is gone.
bool qzks_ClearAndRemoveFolder(const std::string& folder, const std::string& name);

// Empties a folder (UTF-8). A link is removed and never entered. False when something stayed.
bool qzks_DeleteTree(const std::string& folder);

// Deletes the "*.id" files of a folder (UTF-8), and the folder if that empties it. False when the
// folder did not exist, held such files and stayed, or is a link, which stays.
bool qzks_DeleteIdFolder(const std::string& folder);

// qzks_DeleteIdFolder of the licence manager's folders of these names.
void qzks_ClearTemplates();
bool qzks_ClearLmid();

// Removes the licence manager's folder, unless a vendor's library lives there.
void qzks_PurgeCommonFolder();

}  // namespace quords
