#pragma once

// Someone who may write beside a folder moves it aside while a removal lists it, and puts a link to
// their own files in its place. A removal that holds the folder from its check to its last delete
// leaves them no room to do so.

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "tests/support/files.h"
#include "tests/support/replace.h"

namespace test {

class FolderSwap {
public:
    // At the listing of `listed`, `moved` (the folder or one on its way) is moved aside, and a link
    // to `theirs` put in its place. Either kind of slash may separate the levels of what is listed.
    FolderSwap(std::string listed, std::string moved, std::string theirs)
        : listed_(std::move(listed)), moved_(std::move(moved)), theirs_(std::move(theirs)) {}

    bool moved_aside = false;
    bool tried = false;

private:
    void swap_at(std::string pattern) {
        std::ranges::replace(pattern, '/', '\\');
        if (tried || !pattern.starts_with(listed_ + '\\')) {
            return;
        }
        tried = true;
        moved_aside = MoveFileA(moved_.c_str(), (moved_ + ".aside").c_str()) != FALSE;
        if (moved_aside) {
            make_folder_link(moved_, theirs_);
        }
    }

    std::string listed_;
    std::string moved_;
    std::string theirs_;
    REPLACED(FindFirstFileA) ansi_{[this](const char* pattern, WIN32_FIND_DATAA* entry) {
        swap_at(pattern);
        return FindFirstFileA(pattern, entry);
    }};
    REPLACED(FindFirstFileW) wide_{[this](const wchar_t* pattern, WIN32_FIND_DATAW* entry) {
        std::string ascii;  // The patterns here are ASCII.
        for (const wchar_t* unit = pattern; *unit != L'\0'; ++unit) {
            ascii += static_cast<char>(*unit);
        }
        swap_at(ascii);
        return FindFirstFileW(pattern, entry);
    }};
};

}  // namespace test
