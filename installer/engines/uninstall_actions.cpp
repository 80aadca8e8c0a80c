#include "installer/engines/uninstall_actions.h"

#include <windows.h>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/paths.h"
#include "drivers/pnp/device_removal.h"
#include "drivers/services/service_removal.h"
#include "drivers/services/vdd_list.h"
#include "drivers/services/windows_9x.h"

namespace quords {
namespace {

constexpr int kDeleteAttempts = 5;
constexpr DWORD kDeletePauseMs = 1000;
constexpr std::size_t kNamesSize = 260;  // With the terminating NUL.

void remove_file(const UninstallLine& line, FilesLeft& left) {
    const FileRemoval result = qzks_RemoveFile(line);
    qzks_Log(Level::Verbose, "qzks_RemoveFile return value =%d", result);
    if (result != FileRemoval::LeftInPlace) {
        return;
    }
    left.any = true;
    const std::string entry = std::string(qzks_PathFileName(line.path)) + '\n';
    if (left.names.size() + entry.size() < kNamesSize) {
        left.names += entry;
    }
}

using Line = const UninstallLine&;

// In the order in which they run: what holds a file goes before the file, and that before its
// folder.
constexpr struct {
    UninstallBit bit;
    void (*run)(Line, FilesLeft&);
} kUninstallActions[] = {
    {UninstallBit::CustomUnload, [](Line line, FilesLeft&) { qzks_CustomDriverUnload(line); }},
    {UninstallBit::RemoveVddEntry,
     [](Line line, FilesLeft&) { qzks_RemoveVddEntry(line.hardware_id, line.service_name); }},
    {UninstallBit::RemoveService,
     [](Line line, FilesLeft&) { UnInstallService(line.service_name); }},
    {UninstallBit::RemovePnpDevices, [](Line line, FilesLeft&) { UnInstallPnpDevice(line); }},
    {UninstallBit::StopLicenceManager9x,
     [](Line line, FilesLeft&) { qzks_StopLicenceManager9x(line); }},
    {UninstallBit::RemoveFile, remove_file},
    {UninstallBit::RemoveFolder, [](Line line, FilesLeft&) { qzks_RemoveDirectory(line); }},
    {UninstallBit::RemoveVantry, [](Line line, FilesLeft&) { qzks_UninstallVantry(line); }},
};

}  // namespace

void run_uninstall_actions(const UninstallLine& line, FilesLeft& left) {
    for (const auto& row : kUninstallActions) {
        if (line.has(row.bit)) {
            row.run(line, left);
        }
    }
}

FileRemoval qzks_RemoveFile(const UninstallLine& line) {
    const std::string path = windows_path(line.path);
    if (!qzks_FileExists(path)) {
        qzks_Log(Level::Verbose, "file %s does not exist", path);
        return FileRemoval::Absent;
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    // Not retry(): the last attempt is followed by a pause too.
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kDeleteAttempts; ++attempt) {
        if (DeleteFileA(path.c_str()) != FALSE) {
            return FileRemoval::Deleted;
        }
        error = GetLastError();
        Sleep(kDeletePauseMs);
    }
    if (error == ERROR_ACCESS_DENIED) {
        qzks_Log(Level::Verbose, "Could not delete the file (Access denied)");
    }
    return FileRemoval::LeftInPlace;
}

void qzks_RemoveDirectory(const UninstallLine& line) {
    const std::string path = windows_path(line.path);
    if (!qzks_FileExists(path)) {
        qzks_Log(Level::Verbose, "directory %s does not exist", path);
        return;
    }
    RemoveDirectoryA(path.c_str());
}

}  // namespace quords
