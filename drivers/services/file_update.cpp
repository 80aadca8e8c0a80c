#include "drivers/services/file_update.h"

#include <windows.h>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/process_flags.h"
#include "cvwcommon/product.h"
#include "drivers/services/service_files.h"
#include "runtime/scope_guard.h"

namespace quords {
namespace {

constexpr int kDriverCopyAttempts = 3;
constexpr DWORD kDriverCopyPauseMs = 2000;

constexpr char kVendorServiceProgram[] = "quorlmv.exe";

bool rename_over(const std::string& from, const std::string& to) {
    make_replaceable(to);
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// The file of a running program cannot be overwritten, but it can be renamed.
bool replace_after_renaming(const InstallLine& line) {
    qzks_Log(Level::Always, "Rename existing %s", line.member_name);
    const std::string program = windows_path(line.folder, line.member_name);
    const std::string set_aside = program + ".old";
    if (program.empty() || !rename_over(program, set_aside)) {
        return false;
    }
    kvl::ScopeGuard put_back([&] {
        const auto kept = kvl::keep_last_error();
        if (!rename_over(set_aside, program)) {
            qzks_LogWinError();
        }
    });
    qzks_Log(Level::Always, "Rename existing %s done", line.member_name);
    if (!ReplaceSharedFile(line.member_name, line.target_name)) {
        return false;
    }
    put_back.dismiss();
    return true;
}

}  // namespace

Status copy_driver_file(const InstallLine& line) {
    if (line.folder == line.second_folder) {
        return Status::Success;
    }
    const std::string& name = line.target_name;
    for (int attempt = 1;; ++attempt) {
        if (qzks_CopyFile(name, name, line.folder, line.second_folder)) {
            return Status::Success;
        }
        // A key driver that was just updated may hold its files for a moment; a file that stays
        // held is no less a failure than any other.
        const bool busy = GetLastError() == ERROR_SHARING_VIOLATION && process_flags.retry_in_use;
        if (!busy || attempt == kDriverCopyAttempts) {
            qzks_Log(Level::Always,
                     "Failed to copy file %s from %s to destination %s with error %d", name,
                     line.second_folder, line.folder, GetLastError());
            return fail(Error::FileProcessing, name, "copy");
        }
        qzks_Log(Level::Always, "File %s in use - wait 2 seconds and try again\n", name);
        Sleep(kDriverCopyPauseMs);
    }
}

Status replace_licence_manager(const InstallLine& line) {
    if (ReplaceSharedFile(line.member_name, line.target_name) || replace_after_renaming(line)) {
        return Status::Success;
    }
    return fail(Error::LicenceManagerInUse, line.member_name);
}

void delete_leftover_copy(const InstallLine& line) {
    if (const std::string path = system_file_path(line.target_name); !path.empty()) {
        DeleteFileA(path.c_str());
    }
}

void copy_licence_manager_to_system_folder() {
    for (const char* name : {kLicenceManagerProgram, kVendorServiceProgram}) {
        const std::string source = windows_path(kDriverStagingFolder, name);
        const std::string target = system_file_path(name);
        qzks_Log(Level::Always, "copy %s to %s ", source, target);
        make_replaceable(target);
        if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) {
            qzks_Log(Level::Always, "warning:failed to copy %s %d.", name, GetLastError());
        }
    }
}

}  // namespace quords
