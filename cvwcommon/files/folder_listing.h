#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quords {

constexpr bool is_dot_entry(std::string_view name) {
    return name == "." || name == "..";
}

struct FolderListing {
    std::vector<std::string> names;  // Without "." and "..".
    bool complete = true;  // False when the search broke off; finding nothing is complete.
};

// What matches an ANSI search pattern.
FolderListing list_folder(const std::string& pattern);

}  // namespace quords
