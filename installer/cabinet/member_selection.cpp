#include "installer/cabinet/member_selection.h"

#include "cvwcommon/config_file.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/product.h"
#include "cvwcommon/versions/installed_version.h"

namespace quords {
namespace {

MemberChoice skip(const char* reason,
                  const std::source_location& where = std::source_location::current()) {
    qzks_Log({Level::Verbose, where}, reason);
    return MemberChoice::Skip;
}

MemberChoice extract_to(const std::string& ansi_path, OsClass os, std::string& target) {
    const std::optional<std::string> path =
        uses_wide_strings(os) ? ansi_to_utf8(ansi_path) : ansi_path;
    if (!path) {
        qzks_SetLastError(Error::PathTooLong);
        return MemberChoice::Skip;
    }
    target = *path;
    return MemberChoice::Extract;
}

}  // namespace

MemberChoice MemberSelection::qzks_SelectCabinetMember(std::string& target,
                                                       const std::string& name) {
    if (!loaded_ && !load()) {
        failure_ = GetLastError();
        return MemberChoice::Skip;
    }
    for (auto [entry, end] = lines_.equal_range(name); entry != end; ++entry) {
        if (is_any_of(os_, entry->second.os_mask)) {
            return place(entry->second, target);
        }
        qzks_Log(Level::Verbose, "Invalid OS Vers return - continue");
    }
    qzks_Log(Level::Verbose, "file %s has no entry in cab file", name);
    return MemberChoice::Skip;
}

bool MemberSelection::load() {
    const kvl::Stream file = qzks_OpenTempFile(kInstallLinesFile, "r+t");
    if (!file) {
        qzks_Log(Level::Always, "Failed open file %s\n", kInstallLinesFile);
        return false;
    }
    lines_.clear();
    // A malformed line ends the list; the engine reports it when it gets there.
    for (InstallLine line; qzks_ReadConfigLine(file.get(), line) == Error::None;) {
        lines_.emplace(line.member_name, line);
    }
    if (std::ferror(file.get()) != 0) {
        return false;
    }
    windows_folder_ = windows_folder();
    os_ = qzks_GetOsClass();
    loaded_ = !windows_folder_.empty();
    return loaded_;
}

MemberChoice MemberSelection::place(const InstallLine& line, std::string& target) {
    if (!fits_path(windows_folder_ + '\\' + line.folder + '\\' + line.target_name)) {
        return skip("TargetPath to short");
    }
    std::string folder = windows_folder_;
    std::string_view rest = line.folder;
    if (!qzks_ResolveTargetPath(folder, rest)) {
        return skip("TargetPath wrong format(too many ./ or ../)");
    }
    folder.append("\\").append(rest);
    const FilesInTheWay& in_the_way = target_folder(folder);
    if (!qzks_CheckExtractVersion(line, os_)) {
        return skip("DrvVersion not ok");
    }
    const std::string placed = folder + '\\' + line.target_name;
    // SetupAPI writes a member as a new file, which Windows refuses over a read-only or hidden one.
    if (in_the_way.may_hold(line.target_name)) {
        make_replaceable(placed);
    }
    return extract_to(placed, os_, target);
}

const FilesInTheWay& MemberSelection::target_folder(const std::string& folder) {
    if (const auto known = folders_.find(folder); known != folders_.end()) {
        return known->second;
    }
    // A folder that cannot be created is left to the member's extraction to report.
    const bool made_now = chains_.create(folder);
    return folders_.try_emplace(folder, made_now ? FilesInTheWay() : FilesInTheWay(folder))
        .first->second;
}

bool qzks_CheckExtractVersion(const InstallLine& line, OsClass os) {
    const std::string installed = windows_path(line.second_folder, line.target_name);
    if (installed.empty() || !fits_path(installed)) {
        return false;
    }
    if (line.version == 0 || !is_any_of(os, OsClass::Win98OrMe) || !qzks_FileExists(installed)) {
        return true;
    }
    // The line's version is compared as the signed number that atoi reads: one below 0 is older
    // than every installed copy.
    const std::uint16_t version = qzks_GetInstalledFileVersion(installed);
    if (std::int32_t{version} < static_cast<std::int32_t>(line.version)) {
        return true;
    }
    qzks_Log(Level::Verbose, "File %s ver %x CabFileVer %s", line.target_name, version,
             line.version_text);
    return false;
}

}  // namespace quords
