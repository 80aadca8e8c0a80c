#pragma once

// The names and numbers that several parts of the DLL must agree on.

#include <cstdint>
#include <string_view>

namespace quords {

constexpr char kModuleName[] = "quords_windows_x64.dll";

constexpr char kVersionText[] = "7.103";
constexpr char kFullVersionText[] = "7.103.96446.1";

// The decimal number at this place of a dotted version text, counted from 0.
constexpr std::uint32_t dotted_part(std::string_view text, int place) {
    for (; place > 0; --place) {
        text.remove_prefix(text.find('.') + 1);
    }
    std::uint32_t number = 0;
    for (const char digit : text.substr(0, text.find('.'))) {
        number = number * 10 + static_cast<std::uint32_t>(digit - '0');
    }
    return number;
}

// The build of this release, which the storage library reports as its own too.
constexpr std::uint32_t kBuildNumber = dotted_part(kFullVersionText, 2);

// The form in which versions of whole packages are compared.
constexpr std::uint32_t package_version(std::uint32_t major, std::uint32_t minor) {
    return major << 16 | minor;
}
constexpr std::uint32_t kPackageVersion = package_version(7, 103);

// Services that get special treatment. Their names are compared exactly.
constexpr char kLicenceManagerService[] = "quorlms";
constexpr char kVantryService[] = "cvwvantry";
constexpr char kMiniFilterService[] = "riviv";
constexpr char kBrenmothService[] = "brenmoth";

constexpr char kBrenmothDevice[] = R"(\\.\Tolvanix)";
constexpr char kUsbKeyHardwareId[] = "USB\\Vid_0529&Pid_0001";

constexpr char kLicenceManagerProgram[] = "quorlms.exe";

// Below the Windows folder: where the cabinet's members wait to be installed.
constexpr char kStagingFolder[] = "system32\\setup\\corvane";
constexpr char kDriverStagingFolder[] = "system32\\setup\\corvane\\quorzk";

// Below Common Files: the licence manager's home.
constexpr char kSharedFolder[] = "Corvane Shared\\QUOR";

// Work files.
constexpr char kCabinetFile[] = "qzk01.cab";
constexpr char kVendorCabinetFile[] = "xnr.cab";
constexpr char kInstallLinesFile[] = "0pdc.txt";
constexpr char kUninstallLinesFile[] = "udt.txt";
constexpr char kHelperProgramFile[] = "quordinst_x64.exe";

}  // namespace quords
