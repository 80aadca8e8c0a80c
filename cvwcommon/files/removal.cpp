#include "cvwcommon/files/removal.h"

#include <windows.h>

#include <optional>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/common_folders.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/folder_listing.h"
#include "cvwcommon/files/folder_pin.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/product.h"
#include "runtime/files/files.h"
#include "runtime/files/wide_path.h"

namespace quords {
namespace {

std::string join(std::string folder, std::string_view name) {
    qzks_AddTrailingSlash(folder);
    return folder.append(name);
}

enum class Matches {
    None,
    All,
    Unknown,  // The search failed, broke off, or met a name that it cannot give in UTF-8.
};

// Visits each match of a UTF-8 pattern that can be named.
template <class Visit>
Matches for_each_match(const std::string& pattern, Visit visit) {
    kvl_find_data entry;
    const kvl::FileSearch search(kvl_crt_findfirst(pattern.c_str(), &entry));
    if (!search) {
        return was_not_found() ? Matches::None : Matches::Unknown;
    }
    visit(entry);
    for (Matches visited = Matches::All;;) {
        if (kvl_crt_findnext(search.get(), &entry) == 0) {
            visit(entry);
        } else if (kvl::is_conversion_error(GetLastError())) {
            visited = Matches::Unknown;
        } else {
            return GetLastError() == ERROR_NO_MORE_FILES ? visited : Matches::Unknown;
        }
    }
}

std::string_view without_final_slashes(std::string_view path) {
    return path.substr(0, path.find_last_not_of("/\\") + 1);
}

// How much of a path comes before the folder that it names: the base of a pin of that folder alone.
std::size_t parent_size(std::string_view path) {
    const std::size_t separator = without_final_slashes(path).find_last_of("/\\");
    return separator == path.npos ? 0 : separator;
}

// A step that would list a folder that is a link leaves it alone.
bool is_link_to_pass_over(const FolderPin& pin, std::string_view path) {
    if (pin.state() == FolderPin::State::IsLink) {
        qzks_Log(Level::Verbose, "%s is a link: not entered\n", path);
        return true;
    }
    return false;
}

bool remove_entry(const std::string& path, const kvl_find_data& entry, bool is_first);

// Empties a folder (UTF-8) while it and its way below the base are held.
bool delete_tree(const std::string& folder, std::size_t base_size) {
    const FolderPin pin(folder, base_size, FolderPin::Form::Utf8);
    if (pin.state() != FolderPin::State::Held) {
        return pin.state() != FolderPin::State::Unreachable &&
               pin.state() != FolderPin::State::BehindLink;
    }
    const std::string pattern = join(folder, "*.*");
    if (!fits_path(pattern)) {
        return false;
    }
    bool emptied = true;
    bool is_first = true;
    const Matches matches = for_each_match(pattern, [&](const kvl_find_data& entry) {
        if (!is_dot_entry(entry.name)) {
            emptied = remove_entry(join(folder, entry.name), entry, is_first) && emptied;
        }
        is_first = false;
    });
    return emptied && matches != Matches::Unknown;
}

bool remove_entry(const std::string& path, const kvl_find_data& entry, bool is_first) {
    if (!is_first) {
        qzks_Log(Level::Verbose, "delete %s\n", path);
    }
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const bool removed = kvl_crt_unlink(path.c_str()) == 0;
        if (!removed) {
            qzks_Log(Level::Verbose, "could not remove file %s\n", path);
        }
        return removed;
    }
    if (!is_link(entry.attributes)) {
        delete_tree(path, parent_size(path));
    }
    const bool removed = kvl_crt_rmdir(path.c_str()) == 0;
    if (!removed) {
        qzks_Log(
            Level::Verbose,
            is_first ? "ERROR: could not remove directory %s\n" : "could not remove directory %s\n",
            path);
    }
    return removed;
}

// Deletes the "*.id" files of a folder (UTF-8) that is held with its way below the base.
bool delete_id_folder(const std::string& folder, std::size_t base_size) {
    FolderPin pin(folder, base_size, FolderPin::Form::Utf8);
    // Whether a link leads to a folder that held only "*.id" files would show only inside it.
    if (is_link_to_pass_over(pin, folder) || !pin.is_held()) {
        return false;
    }
    const Matches matches = for_each_match(folder + "\\*.id", [&](const kvl_find_data& entry) {
        kvl_crt_unlink((folder + '\\' + entry.name).c_str());
    });
    pin.release_folder();
    return kvl_crt_rmdir(folder.c_str()) == 0 || matches == Matches::None;
}

void remove_folder_logged(const std::string& folder) {
    qzks_Log(Level::Verbose, "remove directory %s.", folder);
    if (kvl_crt_rmdir(folder.c_str()) != 0) {
        qzks_Log(Level::Verbose, "ERROR: could not remove directory %s. Error = %d\n", folder,
                 GetLastError());
    }
}

// A folder below Common Files (UTF-8), and how much of its path Common Files takes.
struct InCommonFiles {
    std::string path;
    std::size_t base_size;
};

// Nothing when Common Files is unknown, for the path would lie below the current directory, and
// when the folder lies behind a link or out of reach.
std::optional<InCommonFiles> in_common_files(std::string_view relative) {
    PathBuffer common_files;
    qzks_GetSharedFolder(common_files);
    const std::string_view base = common_files.data();
    InCommonFiles folder{join(std::string(base), relative), base.size()};
    if (base.empty()) {
        return std::nullopt;
    }
    const FolderPin::State state =
        FolderPin(folder.path, folder.base_size, FolderPin::Form::Utf8).state();
    if (state == FolderPin::State::BehindLink || state == FolderPin::State::Unreachable) {
        return std::nullopt;
    }
    return folder;
}

bool clear_id_folder(const char* name) {
    const auto folder = in_common_files(std::string(kSharedFolder) + '\\' + name);
    return folder && delete_id_folder(folder->path, folder->base_size);
}

// The licence manager's folder (UTF-8) goes unless a vendor's library lives there. False when it
// stays for that reason, or lies where it cannot be held.
bool remove_licence_manager_folder(const std::string& folder, const InCommonFiles& vendor_folder) {
    FolderPin pin(folder, vendor_folder.base_size, FolderPin::Form::Utf8);
    if (pin.is_held()) {
        // Only a search that answers "no such file" shows that no library lives there.
        if (for_each_match(folder + "*.dll", [](const kvl_find_data&) {}) != Matches::None) {
            return false;
        }
        if (!qzks_DeleteTree(folder)) {
            qzks_Log(Level::Always, "Files still left in the directory %s", folder);
        }
    } else if (!is_link_to_pass_over(pin, folder)) {
        return false;
    }
    pin.release_folder();
    remove_folder_logged(folder);
    return true;
}

}  // namespace

bool qzks_DeleteFolderFiles(const char* folder) {
    const std::string path = windows_path(folder);
    if (path.empty()) {
        return true;
    }
    const FolderPin pin(path, windows_folder().size(), FolderPin::Form::Ansi);
    if (!pin.is_held()) {
        is_link_to_pass_over(pin, path);
        return pin.state() != FolderPin::State::Unreachable;
    }
    const std::string inside = path + '\\';
    const FolderListing listing = list_folder(inside + '*');
    for (const std::string& name : listing.names) {
        const std::string file = inside + name;
        if (DeleteFileA(file.c_str())) {
            qzks_Log(Level::Verbose, "deleting file %s ... Ok\n", file);
        } else {
            qzks_Log(Level::Verbose, "ERROR: deleting file %s failed with error %d.", file,
                     GetLastError());
        }
    }
    return listing.complete;
}

Status qzks_RemoveFolder(const char* folder) {
    const std::string path = windows_path(folder);
    if (path.empty()) {
        return Status::Failure;
    }
    FolderPin pin(path, windows_folder().size(), FolderPin::Form::Ansi);
    if (pin.state() == FolderPin::State::Absent) {
        return Status::Success;
    }
    if (!pin.is_held() && pin.state() != FolderPin::State::IsLink) {
        return Status::Failure;
    }
    pin.release_folder();
    return RemoveDirectoryA(path.c_str()) || was_not_found() ? Status::Success : Status::Failure;
}

bool qzks_ClearAndRemoveFolder(const std::string& folder, const std::string& name) {
    const std::string path = folder + name;
    FolderPin pin(path, folder.size(), FolderPin::Form::Ansi);
    if (pin.state() == FolderPin::State::Absent) {
        return true;
    }
    if (!pin.is_held() && pin.state() != FolderPin::State::IsLink) {
        return false;
    }
    trace("remove folder %s\n", {path});
    bool emptied = true;
    if (!is_link_to_pass_over(pin, path)) {
        const std::string inside = path + '\\';
        for (const std::string& entry : list_folder(inside + "*.*").names) {
            emptied = DeleteFileA((inside + entry).c_str()) && emptied;
        }
    }
    pin.release_folder();
    return RemoveDirectoryA(path.c_str()) && emptied;
}

bool qzks_DeleteTree(const std::string& folder) {
    return !folder.empty() && delete_tree(folder, parent_size(folder));
}

bool qzks_DeleteIdFolder(const std::string& folder) {
    return delete_id_folder(folder, parent_size(folder));
}

void qzks_ClearTemplates() {
    clear_id_folder("templates");
}

bool qzks_ClearLmid() {
    return clear_id_folder("lmid");
}

void qzks_PurgeCommonFolder() {
    const auto vendor_folder = in_common_files("Corvane Shared");
    PathBuffer buffer;
    if (!vendor_folder || !in_common_files(kSharedFolder) || !qzks_MakeSharedFolderX86(buffer) ||
        !is_whole_folder(buffer) || !remove_licence_manager_folder(buffer.data(), *vendor_folder)) {
        return;
    }
    remove_folder_logged(vendor_folder->path);
}

}  // namespace quords
