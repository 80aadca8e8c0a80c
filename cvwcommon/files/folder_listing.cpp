#include "cvwcommon/files/folder_listing.h"

#include <windows.h>

#include "runtime/unique_handle.h"

namespace quords {

FolderListing list_folder(const std::string& pattern) {
    FolderListing listing;
    WIN32_FIND_DATAA found;
    const kvl::Search search(FindFirstFileA(pattern.c_str(), &found));
    if (search) {
        do {
            if (!is_dot_entry(found.cFileName)) {
                listing.names.emplace_back(found.cFileName);
            }
        } while (FindNextFileA(search.get(), &found));
        listing.complete = GetLastError() == ERROR_NO_MORE_FILES;
    }
    return listing;
}

}  // namespace quords
