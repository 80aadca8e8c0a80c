#include "drivers/services/windows_9x.h"

#include <windows.h>

#include <string>

#include "cvwcommon/child_process.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/registry/registry.h"
#include "drivers/device_io.h"

namespace quords {
namespace {

constexpr char kRunServicesKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr char kRunServicesValue[] = "QUORLM";

constexpr std::size_t kStartCommandSize = 512;
constexpr std::size_t kStopCommandSize = kPathSize;
constexpr DWORD kStopWaitMs = 60000;

kvl::RegKey open_run_services() {
    return open_key(HKEY_LOCAL_MACHINE, kRunServicesKey, KEY_SET_VALUE);
}

}  // namespace

bool qzks_CheckVxdLoaded(const InstallLine& line) {
    // Without access and without a disposition is how these systems open a driver by its name.
    const kvl::Handle driver(CreateFileA(line.service_name.c_str(), 0, 0, nullptr, 0, 0, nullptr));
    return static_cast<bool>(driver);
}

bool qzks_CheckFileFree(const InstallLine& line) {
    constexpr DWORD kShareNothing = 0;
    return static_cast<bool>(open_device(line.service_name.c_str(), kShareNothing));
}

Status qzks_StartLicenceManager9x(const InstallLine& line) {
    const std::string program = windows_path(line.second_folder, line.target_name);
    const std::string command = program + ' ' + line.service_name;
    if (program.empty() || command.size() >= kStartCommandSize ||
        !start_process(program, command)) {
        return Status::Failure;
    }
    const kvl::RegKey key = open_run_services();
    const bool registered = key && write_string(key.get(), kRunServicesValue, command);
    return registered ? Status::Success : Status::Failure;
}

Status qzks_StopLicenceManager9x(const UninstallLine& line) {
    const std::string program = windows_path(line.path);
    const std::string command = program + ' ' + line.hardware_id;
    if (program.empty() || command.size() >= kStopCommandSize) {
        return Status::Failure;
    }
    const kvl::Handle process = start_process(program, command);
    if (!process) {
        return Status::Failure;
    }
    const bool ended = wait_for_exit(process, kStopWaitMs).has_value();
    const kvl::RegKey key = open_run_services();
    const bool unregistered = key && registry_ok(RegDeleteValueA(key.get(), kRunServicesValue));
    return ended && unregistered ? Status::Success : Status::Failure;
}

}  // namespace quords
