#pragma once

// The installer key: what is installed, and how many setup programs rely on it.

#include <cstdint>
#include <span>

#include "cvwcommon/status.h"

namespace quords {

constexpr char kSoftwareKey[] = "Software";
constexpr char kSoftwareKey32[] = "Software\\Wow6432Node";
constexpr char kInstallerSubkey[] = "Corvane Works\\QUOR\\Driver\\Installer";
constexpr char kInstallerKey[] = "Software\\Corvane Works\\QUOR\\Driver\\Installer";

constexpr char kInstallCountValue[] = "InstCount";
constexpr char kVersionValue[] = "Version";
constexpr char kDriverPackageVersionValue[] = "DrvPkgVersion";
constexpr char kInstallRunningValue[] = "InstInRun";

// 0 when absent.
std::uint32_t qzks_GetInstCount();
Status qzks_SetInstCount(std::uint32_t count);

// The package version of the installation; 0 when there is none.
std::uint32_t registered_version();
bool qzks_IsNewerInstalled();

// The two version texts; a missing one is empty. False when the key does not open.
bool qzks_ReadInstallerVersions(std::span<char> version, std::span<char> driver_package_version);

}  // namespace quords
