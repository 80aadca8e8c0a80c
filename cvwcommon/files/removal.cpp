#include "cvwcommon/files/removal.h"

#include <windows.h>

#include <optional>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/common_folders.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/folder_listing.h"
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

DWORD attributes_of(std::string_view path) {
    return GetFileAttributesW(kvl::WidePath(without_final_slashes(path)).c_str());
}

DWORD ansi_attributes_of(const std::string& path) {
    return GetFileAttributesA(path.c_str());
}

// Junctions and symbolic links to folders are reparse points. What lies behind one is not ours: no
// removal lists, deletes or removes anything through it.
bool is_link(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_link(const std::string& path) {
    return is_link(attributes_of(path));
}

// True when a folder on the way from the first `base_size` bytes of `path` down to what it names is
// a link. The base is the system's (the Windows folder, Common Files), and may be one.
template <class Attributes>
bool lies_behind_link(std::string_view path, std::size_t base_size, Attributes attributes) {
    path = without_final_slashes(path);
    for (std::size_t end = base_size; (end = path.find_first_of("/\\", end + 1)) != path.npos;) {
        if (is_link(attributes(std::string(path.substr(0, end))))) {
            qzks_Log(Level::Verbose, "%s lies behind a link: left alone\n", path);
            return true;
        }
    }
    return false;
}

// A step that would list a folder that is a link leaves it alone.
bool is_link_to_pass_over(DWORD attributes, const std::string& path) {
    if (is_link(attributes)) {
        qzks_Log(Level::Verbose, "%s is a link: not entered\n", path);
        return true;
    }
    return false;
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
        qzks_DeleteTree(path);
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

void remove_folder_logged(const std::string& folder) {
    qzks_Log(Level::Verbose, "remove directory %s.", folder);
    if (kvl_crt_rmdir(folder.c_str()) != 0) {
        qzks_Log(Level::Verbose, "ERROR: could not remove directory %s. Error = %d\n", folder,
                 GetLastError());
    }
}

// Nothing when Common Files is unknown, for the path would lie below the current directory, and
// when it lies behind a link.
std::optional<std::string> in_common_files(std::string_view relative) {
    PathBuffer common_files;
    qzks_GetSharedFolder(common_files);
    const std::string_view base = common_files.data();
    std::string path = join(std::string(base), relative);
    if (base.empty() || lies_behind_link(path, base.size(), attributes_of)) {
        return std::nullopt;
    }
    return path;
}

bool clear_id_folder(const char* name) {
    const auto folder = in_common_files(std::string(kSharedFolder) + '\\' + name);
    return folder && qzks_DeleteIdFolder(*folder);
}

}  // namespace

bool qzks_DeleteFolderFiles(const char* folder) {
    const std::string path = windows_path(folder);
    if (path.empty() || lies_behind_link(path, windows_folder().size(), ansi_attributes_of) ||
        is_link_to_pass_over(ansi_attributes_of(path), path)) {
        return true;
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
    const bool gone = !path.empty() &&
                      !lies_behind_link(path, windows_folder().size(), ansi_attributes_of) &&
                      (RemoveDirectoryA(path.c_str()) || was_not_found());
    return gone ? Status::Success : Status::Failure;
}

bool qzks_ClearAndRemoveFolder(const std::string& folder, const std::string& name) {
    const std::string path = folder + name;
    const DWORD attributes = ansi_attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    if (lies_behind_link(path, folder.size(), ansi_attributes_of)) {
        return false;
    }
    trace("remove folder %s\n", {path});
    bool emptied = true;
    if (!is_link_to_pass_over(attributes, path)) {
        const std::string inside = path + '\\';
        for (const std::string& entry : list_folder(inside + "*.*").names) {
            emptied = DeleteFileA((inside + entry).c_str()) && emptied;
        }
    }
    return RemoveDirectoryA(path.c_str()) && emptied;
}

bool qzks_DeleteTree(const std::string& folder) {
    if (is_link(folder)) {
        return true;
    }
    const std::string pattern = join(folder, "*.*");
    if (folder.empty() || !fits_path(pattern)) {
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

bool qzks_DeleteIdFolder(const std::string& folder) {
    // Whether a link leads to a folder that held only "*.id" files would show only inside it.
    const DWORD attributes = attributes_of(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || is_link_to_pass_over(attributes, folder)) {
        return false;
    }
    const Matches matches = for_each_match(folder + "\\*.id", [&](const kvl_find_data& entry) {
        kvl_crt_unlink((folder + '\\' + entry.name).c_str());
    });
    return kvl_crt_rmdir(folder.c_str()) == 0 || matches == Matches::None;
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
        !is_whole_folder(buffer)) {
        return;
    }
    const std::string folder = buffer.data();
    // Only a search that answers "no such file" shows that no library lives there.
    if (for_each_match(folder + "*.dll", [](const kvl_find_data&) {}) != Matches::None) {
        return;
    }
    if (!qzks_DeleteTree(folder)) {
        qzks_Log(Level::Always, "Files still left in the directory %s", folder);
    }
    remove_folder_logged(folder);
    remove_folder_logged(*vendor_folder);
}

}  // namespace quords
