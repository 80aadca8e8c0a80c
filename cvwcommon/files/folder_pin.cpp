#include "cvwcommon/files/folder_pin.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/paths.h"

namespace quords {
namespace {

// Without FILE_SHARE_DELETE, which a rename needs. Only a handle with some data access holds its
// sharing against others, hence the right to list.
constexpr DWORD kAccess = FILE_LIST_DIRECTORY;
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::optional<std::wstring> wide(const std::string& path, FolderPin::Form form) {
    return form == FolderPin::Form::Ansi ? ansi_to_wide(path) : utf8_to_wide(path);
}

}  // namespace

bool is_link(std::uint32_t attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

FolderPin::FolderPin(const std::string& path, std::size_t base_size, Form form) {
    const std::string_view whole(path.data(), path.find_last_not_of("/\\") + 1);
    // The folder itself is held even where it lies within the base.
    for (std::size_t end = base_size; state_ == State::Held;) {
        end = end < whole.size() ? std::min(whole.find_first_of("/\\", end + 1), whole.size())
                                 : whole.size();
        state_ = hold(std::string(whole.substr(0, end)), form);
        if (end == whole.size()) {
            break;
        }
        if (state_ == State::IsLink) {
            state_ = State::BehindLink;
        }
    }
    if (state_ == State::BehindLink || state_ == State::Unreachable) {
        levels_.clear();
        qzks_Log(Level::Verbose, "%s lies behind a link or out of reach: left alone\n", whole);
    }
}

FolderPin::State FolderPin::hold(const std::string& level, Form form) {
    const auto path = wide(level, form);
    if (!path) {
        return State::Unreachable;
    }
    kvl::Handle folder(CreateFileW(path->c_str(), kAccess, kSharing, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    if (!folder) {
        return was_not_found() ? State::Absent : State::Unreachable;
    }
    BY_HANDLE_FILE_INFORMATION held{};
    if (!GetFileInformationByHandle(folder.get(), &held)) {
        return State::Unreachable;
    }
    // A file system that opens a link's target in spite of FILE_FLAG_OPEN_REPARSE_POINT shows the
    // link only by its path. Now that the handle keeps the name from moving, the path names what is
    // held; where it cannot be asked, the folder may be a link.
    const DWORD named = GetFileAttributesW(path->c_str());
    if (named == INVALID_FILE_ATTRIBUTES) {
        return State::Unreachable;
    }
    if (is_link(held.dwFileAttributes) || is_link(named)) {
        return State::IsLink;
    }
    levels_.push_back(std::move(folder));
    return State::Held;
}

void FolderPin::release_folder() {
    if (state_ == State::Held && !levels_.empty()) {
        levels_.pop_back();
    }
}

}  // namespace quords
