#include "cvwcommon/files/folder_listing.h"

#include "cvwcommon/files/files.h"
#include "runtime/unique_handle.h"

namespace quords {

bool visit_entries(const std::string& pattern,
                   const std::function<void(const WIN32_FIND_DATAA&)>& visit) {
    WIN32_FIND_DATAA found;
    const kvl::Search search(FindFirstFileA(pattern.c_str(), &found));
    if (!search) {
        return was_not_found();
    }
    do {
        visit(found);
    } while (FindNextFileA(search.get(), &found));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

FolderListing list_folder(const std::string& pattern) {
    FolderListing listing;
    listing.complete = visit_entries(pattern, [&](const WIN32_FIND_DATAA& found) {
        if (!is_dot_entry(found.cFileName)) {
            listing.names.emplace_back(found.cFileName);
        }
    });
    return listing;
}

}  // namespace quords
