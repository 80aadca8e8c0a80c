#pragma once

#include <set>
#include <string>

namespace quords {

// Creates each missing folder of a full ANSI path. When a level before the last cannot be created,
// those that this call made are removed again and the result is false, however many levels were
// there already: the chain is not there. A last level that cannot be created still gives true:
// the file that goes there reports it.
bool qzks_CreatePathDirs(const std::string& path);

// The same for the levels that begin at position `rest` of the path.
bool qzks_CreateDirChain(const std::string& path, std::size_t rest);

// Creates the folders of many full ANSI paths that share their upper levels, each level once: a
// folder whose parent it has seen is created on its own, as qzks_CreatePathDirs would do it then.
class FolderChains {
public:
    // True when this call has created the folder itself, which is then new and empty.
    bool create(const std::string& path);

private:
    std::set<std::string> there_;  // Folders that were created or found.
};

}  // namespace quords
