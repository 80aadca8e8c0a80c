#pragma once

// The comma-separated lines that drive an install and an uninstall. docs/package.md describes them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cvwcommon/os_class.h"

namespace quords {

constexpr std::size_t kConfigLineSize = 512;  // With the line feed and the terminating NUL.

using Columns = std::array<std::string_view, 13>;

// Missing columns are empty and further ones ignored. Nothing when the line feed is missing.
std::optional<Columns> split_columns(std::string_view line);

enum class InstallAction : std::uint32_t {
    None = 0,
    DriverService = 1,
    PnpPackage = 2,
    ReportOnly = 3,  // Nothing runs, but the reports list the file.
    CheckVxdLoaded = 4,
    PnpPhantomsOnly = 5,
    LicenceManager = 6,
    LicenceManager9x = 7,
    InfDefaultInstall = 8,
    Catalog = 9,
    WaitForKeys = 10,
    CopyToSecondFolder = 11,
    PnpFurtherId = 12,
    CopyFromSecondFolder = 13,
    StopService = 14,
};

// Folders are relative to the Windows folder.
struct InstallLine {
    static InstallLine from(const Columns& columns);

    [[nodiscard]] bool is_for_full_installer() const { return (mode_mask & 1) != 0; }

    OsClass os_mask{};
    std::uint32_t version = 0;  // The version word of the file in the cabinet.
    std::string version_text;   // The same as the line writes it, for the log.
    std::string member_name;
    std::string target_name;
    std::string folder;
    std::string second_folder;
    InstallAction action{};
    std::string hardware_id;
    std::string service_name;
    std::string second_service;
    std::string description;
    std::uint32_t mode_mask = 0;
    std::string dependencies;
};

enum class UninstallBit : std::uint32_t {
    RemoveFile = 1,
    RemoveService = 2,
    RemovePnpDevices = 4,
    RemoveFolder = 8,
    StopLicenceManager9x = 16,
    RemoveVantry = 32,
    CustomUnload = 64,
    RemoveVddEntry = 128,
};

struct UninstallLine {
    static UninstallLine from(const Columns& columns);

    [[nodiscard]] bool has(UninstallBit bit) const {
        return (action_bits & static_cast<std::uint32_t>(bit)) != 0;
    }

    OsClass os_mask{};
    std::string path;  // Relative to the Windows folder.
    std::uint32_t action_bits = 0;
    std::string hardware_id;   // Also a VDD entry's key, and the 98/Me licence manager's argument.
    std::string service_name;  // Also the name of a VDD entry.
};

}  // namespace quords
