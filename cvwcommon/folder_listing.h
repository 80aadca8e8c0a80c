#pragma once

#include <string>
#include <vector>

namespace quords {

struct FolderListing {
    std::vector<std::string> names;  // Without "." and "..".
    bool complete = true;  // False when the search broke off; finding nothing is complete.
};

// What matches an ANSI search pattern.
FolderListing list_folder(const std::string& pattern);

}  // namespace quords
