#pragma once

// Asking the running drivers for their version words.

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace quords {

// Logs and gives the version of the driver with exactly this file name. 0 when it does not answer,
// or when the name is none of our drivers.
std::uint32_t qzks_GetInstalledDriverVersion(std::string_view file_name);

enum class ProbeResult : std::uint32_t {
    Success = 0,
    NoDevice = 1,
    NoAnswer = 2,
};

// Each asks the given device and leaves it open, or opens the driver's own when given null. A
// failure makes the version 0. Drivers that are too old to tell their version are 1.0.
ProbeResult Cvw_GetUsbDriverVersion(HANDLE device, std::uint32_t& version);
ProbeResult Cvw_GetClassDriverVersion(HANDLE device, std::uint32_t& version);
ProbeResult Cvw_GetQuorDriverVersion(HANDLE device, std::uint32_t& version);
ProbeResult Cvw_GetBrenmothVersion(HANDLE device, std::uint32_t& version);
ProbeResult Cvw_GetQzkDriverVersion(HANDLE device, std::uint32_t& version);

// These answer NoDevice for every failure, and the first also for a driver that is too old to tell.
ProbeResult Cvw_GetBrenmothVxdVersion(std::uint32_t& version);
ProbeResult Cvw_GetMiniFilterVersion(HANDLE port, std::uint32_t& version);

// Always uses the shared vantry device, and always answers NoDevice: only the version counts.
ProbeResult GetVantryDriverVersion(HANDLE unused, std::uint32_t& version);

}  // namespace quords
