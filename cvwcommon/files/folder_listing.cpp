#include "cvwcommon/files/folder_listing.h"

#include "cvwcommon/files/files.h"
#include "runtime/unique_handle.h"

namespace quords {

namespace {

template <class Found, class Char>
bool visit_all(HANDLE (*first)(const Char*, Found*), BOOL (*next)(HANDLE, Found*),
               const std::basic_string<Char>& pattern,
               const std::function<void(const Found&)>& visit) {
    Found found;
    const kvl::Search search(first(pattern.c_str(), &found));
    if (!search) {
        return was_not_found();
    }
    do {
        visit(found);
    } while (next(search.get(), &found));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

}  // namespace

bool visit_entries(const std::string& pattern,
                   const std::function<void(const WIN32_FIND_DATAA&)>& visit) {
    return visit_all(FindFirstFileA, FindNextFileA, pattern, visit);
}

bool visit_entries(const std::wstring& pattern,
                   const std::function<void(const WIN32_FIND_DATAW&)>& visit) {
    return visit_all(FindFirstFileW, FindNextFileW, pattern, visit);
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
