#pragma once

#include <cstdio>
#include <set>
#include <string>

#include "cvwcommon/diagnostics/format.h"
#include "runtime/files/files.h"
#include "runtime/unique_handle.h"

namespace quords {

// These take UTF-8 where uses_wide_strings() holds and ANSI elsewhere. They set no error, and the
// integer results are 0 or -1.
kvl::Stream qzks_OpenFile(const std::string& path, const char* mode);
int qzks_DeleteFile(const std::string& path);
int qzks_StatFile(const std::string& path, kvl_stat_t& status);

// Whether a search for the ANSI path finds a file or folder.
bool qzks_FileExists(const std::string& path);

// Whether the thread's last error says that a file, or a folder on its path, is not there, rather
// than that it could not be looked for.
bool was_not_found();

// Sets the last-write time to the present.
bool qzks_TouchFile(const std::wstring& path);

// Clears the read-only, hidden and system attributes of an existing file, each of which keeps a
// copy or a rename from replacing it; the new file brings its own. A failure is logged, and the
// replacement then fails for its own reason.
void make_replaceable(const std::string& path);
void make_replaceable(const std::wstring& path);

// The files of an ANSI folder that make_replaceable would clear, as one listing found them. A
// caller that puts many files in one folder lists it once instead of looking up each name first,
// since the lookup of a name that is not there may cost a search of the whole folder.
class FilesInTheWay {
public:
    // Those of a folder that is known to be empty.
    FilesInTheWay() = default;
    explicit FilesInTheWay(const std::string& folder);

    // Whether the folder may hold a file of this ANSI name that make_replaceable would clear. Names
    // match as Windows matches them, without regard to case, and by a file's short name too. Any
    // name may be in the way of a folder that could not be listed in full, and so may one that
    // Windows changes or takes into another folder (a trailing dot or space, a separator).
    [[nodiscard]] bool may_hold(const std::string& name) const;

private:
    std::set<std::wstring> names_;  // In one form for all the spellings of a name.
    bool listed_in_full_ = true;
};

// Copies between two folders of an install line, over a read-only, hidden or system file too, and
// creates the destination folder. On failure the thread's last error says why.
bool qzks_CopyFile(const std::string& source_name, const std::string& target_name,
                   const std::string& destination_folder, const std::string& source_folder);

// Starts a trace of the file operations in this file. Null when it cannot be created.
std::FILE* qzks_OpenTraceFile(const std::string& path);

// Writes to the trace, if one was started.
void trace(const char* format, FormatArgs args);

}  // namespace quords
