#include "cvwcommon/files/folder_chain.h"

#include <windows.h>

namespace quords {

bool qzks_CreatePathDirs(const std::string& path) {
    const std::size_t drive_end = path.find('\\');
    return drive_end != std::string::npos && qzks_CreateDirChain(path, drive_end + 1);
}

bool qzks_CreateDirChain(const std::string& path, std::size_t rest) {
    const std::size_t level_end = path.find('\\', rest);
    const std::string folder = path.substr(0, level_end);
    const bool created = CreateDirectoryA(folder.c_str(), nullptr) != FALSE;
    if (level_end == std::string::npos) {
        return true;
    }
    if (!created && GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
    }
    const bool complete = qzks_CreateDirChain(path, level_end + 1);
    if (created && !complete) {
        RemoveDirectoryA(folder.c_str());
    }
    return complete;
}

bool FolderChains::create(const std::string& path) {
    const std::size_t parent_end = path.rfind('\\');
    const bool parent_there =
        parent_end != std::string::npos && there_.contains(path.substr(0, parent_end));
    if (parent_there && CreateDirectoryA(path.c_str(), nullptr)) {
        there_.insert(path);
        return true;
    }
    // Where the parent is unknown, or has gone, the whole chain is made as for any other path.
    if (!(parent_there && GetLastError() == ERROR_ALREADY_EXISTS) && !qzks_CreatePathDirs(path)) {
        return false;
    }
    for (std::size_t end = path.find('\\'); end != std::string::npos;
         end = path.find('\\', end + 1)) {
        there_.insert(path.substr(0, end));
    }
    there_.insert(path);
    return false;
}

}  // namespace quords
