#pragma once

// Folders whose access lists keep them closed to the installer: opening one fails with
// ERROR_ACCESS_DENIED. What such a folder holds cannot be known.

#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/replace.h"

namespace test {

class UnopenableFolders {
public:
    // Either kind of slash may separate the levels of a path that is opened.
    UnopenableFolders(std::initializer_list<std::wstring_view> folders) : folders_(folders) {}

private:
    bool is_refused(std::wstring path) const {
        std::ranges::replace(path, L'/', L'\\');
        path.erase(path.find_last_not_of(L'\\') + 1);
        return std::ranges::find(folders_, path) != folders_.end();
    }

    std::vector<std::wstring_view> folders_;
    REPLACED(CreateFileW) open_{[this](const wchar_t* path, auto... rest) {
        if (is_refused(path)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return CreateFileW(path, rest...);
    }};
};

}  // namespace test
