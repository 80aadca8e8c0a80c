#include "runtime/system_library.h"

#include <array>
#include <cstring>

#include "runtime/late_bound.h"

namespace {

// The altered search path makes Windows look for the DLL's own imports in the system folder first.
HMODULE load_by_full_path(const char* name) {
    std::array<char, MAX_PATH> path;
    const std::size_t folder_length = GetSystemDirectoryA(path.data(), MAX_PATH);
    if (folder_length == 0) {
        return nullptr;
    }
    const std::size_t name_size = std::strlen(name) + 1;
    if (folder_length + 1 + name_size > path.size()) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    path[folder_length] = '\\';
    std::memcpy(&path[folder_length + 1], name, name_size);
    return LoadLibraryExA(path.data(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

HMODULE kvl_load_system_library(const char* name) {
    if (kvl::has_library_search_flags()) {
        return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return load_by_full_path(name);
}
