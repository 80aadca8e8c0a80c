#pragma once

// Someone who may write beside a folder moves it aside while a removal works in it, and puts a link
// to their own files in its place. A removal that holds the folder from its check to its last
// delete leaves them no room to do so.

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "tests/support/files.h"
#include "tests/support/replace.h"

namespace test {

class FolderSwap {
public:
    // The first listing of the folder, or the first delete of a file in it.
    enum class At { Listing, Delete };

    // At the first listing of `watched`, or delete in it, `moved` (the folder or one on its way) is
    // moved aside, and a link to `theirs` put in its place. Either kind of slash may separate the
    // levels of what is listed or deleted.
    FolderSwap(std::string watched, std::string moved, std::string theirs, At at = At::Listing)
        : watched_(std::move(watched)),
          moved_(std::move(moved)),
          theirs_(std::move(theirs)),
          at_(at) {}

    bool moved_aside = false;
    bool tried = false;

private:
    void swap_at(At step, std::string path) {
        std::ranges::replace(path, '/', '\\');
        if (step != at_ || tried || !path.starts_with(watched_ + '\\')) {
            return;
        }
        tried = true;
        moved_aside = MoveFileA(moved_.c_str(), (moved_ + ".aside").c_str()) != FALSE;
        if (moved_aside) {
            make_folder_link(moved_, theirs_);
        }
    }

    std::string watched_;
    std::string moved_;
    std::string theirs_;
    At at_;
    REPLACED(FindFirstFileA) ansi_{[this](const char* pattern, WIN32_FIND_DATAA* entry) {
        swap_at(At::Listing, pattern);
        return FindFirstFileA(pattern, entry);
    }};
    REPLACED(FindFirstFileW) wide_{[this](const wchar_t* pattern, WIN32_FIND_DATAW* entry) {
        std::string ascii;  // The patterns here are ASCII.
        for (const wchar_t* unit = pattern; *unit != L'\0'; ++unit) {
            ascii += static_cast<char>(*unit);
        }
        swap_at(At::Listing, ascii);
        return FindFirstFileW(pattern, entry);
    }};
    REPLACED(DeleteFileA) delete_{[this](const char* path) {
        swap_at(At::Delete, path);
        return DeleteFileA(path);
    }};
};

}  // namespace test
