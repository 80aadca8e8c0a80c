#pragma once

// What the tests of the service steps share.

#include <gmock/gmock.h>

#include <string>

#include "cvwcommon/config_line.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/process_flags.h"
#include "tests/drivers/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/stand_ins.h"

namespace quords {

constexpr char kSystem32[] = "C:\\windows\\system32\\";
constexpr char kDrivers[] = "C:\\windows\\system32\\drivers\\";
constexpr char kStaged[] = "C:\\windows\\system32\\setup\\corvane\\quorzk\\";
constexpr char kAutologger[] = "SYSTEM\\CurrentControlSet\\Control\\WMI\\Autologger\\Cvwvantry";

inline std::string shared(const std::string& name) {
    return test::kLicenceManagerFolder + ('\\' + name);
}

inline void open_verbose_log() {
    process_flags.verbose_log = true;
    open_setup_log();
}

// The stand-in licence manager with another version in its resource.
inline std::string licence_manager_of(DWORD high, DWORD low) {
    std::string program = test::read_file(test::payload_file("quorlms.exe"));
    const std::size_t record = program.rfind("\xBD\x04\xEF\xFE");
    auto* info = reinterpret_cast<VS_FIXEDFILEINFO*>(&program.at(record));
    info->dwFileVersionMS = high;
    info->dwFileVersionLS = low;
    return program;
}

inline InstallLine driver_line(const std::string& name, std::uint32_t version = 0x100) {
    return {.version = version,
            .member_name = name + ".sys",
            .target_name = name + ".sys",
            .folder = "system32\\drivers",
            .second_folder = "system32\\setup\\corvane\\quorzk",
            .service_name = name};
}

inline InstallLine licence_manager_line() {
    return {.member_name = "quorlms.exe",
            .target_name = "cvwllmtp.exe",
            .folder = "..\\Program Files (x86)\\Common Files\\Corvane Shared\\QUOR",
            .service_name = "quorlms",
            .description = "Manages licenses.",
            .dependencies = "Tcpip"};
}

}  // namespace quords
