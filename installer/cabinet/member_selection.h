#pragma once

// Where the install lines put the members of the cabinet.

#include <windows.h>

#include <map>
#include <optional>
#include <string>

#include "cvwcommon/config_line.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/folder_chain.h"
#include "cvwcommon/os_class.h"
#include "installer/cabinet/cabinet.h"

namespace quords {

// Serves one pass over the cabinet. It reads the work folder's install lines once, when the first
// member asks for them.
class MemberSelection {
public:
    // The first line that names the member and applies to this Windows decides. For Extract, the
    // target's folder has been created, and a file already there is neither read-only, hidden
    // nor system.
    MemberChoice qzks_SelectCabinetMember(std::string& target, const std::string& name);

    // The Windows error, if members were skipped only because the lines could not be read.
    [[nodiscard]] std::optional<DWORD> failure() const { return failure_; }

private:
    bool load();
    MemberChoice place(const InstallLine& line, std::string& target);
    const FilesInTheWay& target_folder(const std::string& folder);

    bool loaded_ = false;
    std::optional<DWORD> failure_;
    std::string windows_folder_;
    // The system's class, asked once for the pass: each question costs about a microsecond, and
    // each member would ask it up to three times.
    OsClass os_ = OsClass::Unknown;
    std::multimap<std::string, InstallLine> lines_;  // By member name, then in the file's order.
    // Each folder that members go to, created once before its first member and listed then, unless
    // it was new: a folder's creation and each lookup of a member's name would cost far more for
    // each member.
    FolderChains chains_;
    std::map<std::string, FilesInTheWay> folders_;
};

// False when the path of the installed copy is too long, and on Windows 98 and Me (by the class
// given) when that copy is at least as new as the line's file.
bool qzks_CheckExtractVersion(const InstallLine& line, OsClass os);

}  // namespace quords
