#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/unique_handle.h"

namespace quords {

// Writes the temp folder, or the Windows directory when that cannot be opened, with a final
// backslash. Gives the length with the NUL; 0 on failure.
std::uint32_t qzks_GetTempPath(std::span<char> buffer);

// Where one call keeps its work files. An elevated install takes its instructions from them, so
// they cannot lie in the temp folder, which others may write. This is a new private folder below
// it. It is the current work folder while it lives, and is removed with its files afterwards.
class WorkFolder {
public:
    WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder();

    // False, with the error set, when it could not be made.
    explicit operator bool() const { return static_cast<bool>(pin_); }

    // With a final backslash.
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    void create(const std::string& parent);

    std::string path_;
    std::wstring wide_path_;
    kvl::Handle pin_;  // While it is open, nobody can rename the folder and put another there.
    const WorkFolder* outer_;
};

// Removes the work folders that killed setup programs left in the temp folder. A folder that a
// running call uses, a link, and a folder that holds a folder stay. One that cannot be removed is
// logged and left.
void reclaim_work_folders();

// The path of a file in the current work folder. Empty when there is no work folder.
std::string work_path(std::string_view name);

// Opens a work file. Empty, with the error set, on failure.
kvl::Stream qzks_OpenTempFile(std::string_view name, const char* mode);
void qzks_DeleteTempFile(std::string_view name);

}  // namespace quords
