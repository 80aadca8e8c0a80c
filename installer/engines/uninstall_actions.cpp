#include "installer/engines/uninstall_actions.h"

#include <windows.h>

#include "cvwcommon/diagnostics/error_texts.h"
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
constexpr std::size_t kFileNamesSize = 260;  // With the terminating NUL.
// What the message of the outcome leaves of its 512 bytes for the whole list.
constexpr std::size_t kListSize = 350;

// A name that no longer fits is left out of the list.
void append_name(std::string& names, std::string_view name, std::size_t size) {
    if (names.size() + name.size() + 1 < size) {
        names.append(name).append(1, '\n');
    }
}

using Line = const UninstallLine&;

Status remove_file(Line line, Leftovers& left) {
    const FileRemoval result = qzks_RemoveFile(line);
    qzks_Log(Level::Verbose, "qzks_RemoveFile return value =%d", result);
    if (result == FileRemoval::LeftInPlace) {
        left.add_file(qzks_PathFileName(line.path));
    }
    return Status::Success;
}

void note_service(const std::string& name, ServiceLeft what, Leftovers& left) {
    if (what != ServiceLeft::Nothing) {
        left.add_service(name);
        left.needed |= what == ServiceLeft::NeededByARunningService;
    }
}

Status remove_service(Line line, Leftovers& left) {
    ServiceLeft what = ServiceLeft::Nothing;
    const Status status = UnInstallService(line.service_name, what);
    note_service(line.service_name, what, left);
    return status;
}

Status remove_pnp_devices(Line line, Leftovers& left) {
    bool stay = false;
    const Status status = UnInstallPnpDevice(line, stay);
    if (stay) {
        left.add_device(line.hardware_id);
    }
    return status;
}

Status remove_vantry(Line line, Leftovers& left) {
    ServiceLeft what = ServiceLeft::Nothing;
    const Status status = qzks_UninstallVantry(line, what);
    note_service(line.service_name, what, left);
    return status;
}

// In the order in which they run: what holds a file goes before the file, and that before its
// folder.
constexpr struct {
    UninstallBit bit;
    Status (*run)(Line, Leftovers&);
} kUninstallActions[] = {
    {UninstallBit::CustomUnload,
     [](Line line, Leftovers&) { return qzks_CustomDriverUnload(line); }},
    {UninstallBit::RemoveVddEntry,
     [](Line line, Leftovers&) {
         return qzks_RemoveVddEntry(line.hardware_id, line.service_name);
     }},
    {UninstallBit::RemoveService, remove_service},
    {UninstallBit::RemovePnpDevices, remove_pnp_devices},
    {UninstallBit::StopLicenceManager9x,
     [](Line line, Leftovers&) { return qzks_StopLicenceManager9x(line); }},
    {UninstallBit::RemoveFile, remove_file},
    {UninstallBit::RemoveFolder,
     [](Line line, Leftovers&) {
         qzks_RemoveDirectory(line);
         return Status::Success;
     }},
    {UninstallBit::RemoveVantry, remove_vantry},
};

}  // namespace

void Leftovers::add_file(std::string_view name) {
    files = true;
    append_name(file_names_, name, kFileNamesSize);
}

void Leftovers::add_service(std::string_view name) {
    add_other(std::string("service ").append(name));
}

void Leftovers::add_device(std::string_view hardware_id) {
    add_other(std::string("devices ").append(hardware_id));
}

void Leftovers::add_package(std::string_view name) {
    add_other(std::string("driver package ").append(name));
}

void Leftovers::add_key(std::string_view path) {
    add_other(std::string("key HKLM\\").append(path));
}

void Leftovers::add_other(std::string entry) {
    others = true;
    other_names_.push_back(std::move(entry));
}

const char* Leftovers::heading() const {
    return others ? kLeftoversHeading : kFilesLeftHeading;
}

std::string Leftovers::names() const {
    std::string names = file_names_;
    for (const std::string& entry : other_names_) {
        append_name(names, entry, kListSize);
    }
    return names;
}

void run_uninstall_actions(const UninstallLine& line, Leftovers& left) {
    for (const auto& row : kUninstallActions) {
        // What a step leaves is in `left`, and a restart that it needs is requested.
        if (line.has(row.bit)) {
            failure_is_logged(row.run(line, left));
        }
    }
}

FileRemoval qzks_RemoveFile(const UninstallLine& line) {
    const std::string path = windows_path(line.path);
    if (path.empty()) {
        return FileRemoval::LeftInPlace;
    }
    if (!qzks_FileExists(path)) {
        if (!was_not_found()) {
            return FileRemoval::LeftInPlace;
        }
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
