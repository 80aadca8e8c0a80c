#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quords {

constexpr bool is_dot_entry(std::string_view name) {
    return name == "." || name == "..";
}

// Calls `visit` with each entry that matches an ANSI search pattern, "." and ".." among them.
// False when the search broke off, or could not start for another reason than that nothing
// matches.
bool visit_entries(const std::string& pattern,
                   const std::function<void(const WIN32_FIND_DATAA&)>& visit);
// The same for a UTF-16 pattern.
bool visit_entries(const std::wstring& pattern,
                   const std::function<void(const WIN32_FIND_DATAW&)>& visit);

struct FolderListing {
    std::vector<std::string> names;  // Without "." and "..".
    bool complete = true;            // As visit_entries() answers.
};

// What matches an ANSI search pattern.
FolderListing list_folder(const std::string& pattern);

}  // namespace quords
