#pragma once

// The versions of other makers' RAID drivers that the vantry driver does and does not work with.

namespace quords {

// Below HKLM\Software.
constexpr char kInclusionListSubkey[] = "Halvenor Mardoven\\Mardoven VQD\\raid\\inclusion";
constexpr char kBlacklistSubkey[] = "Halvenor Mardoven\\Mardoven VQD\\raid\\blacklist";

// Writes both lists and deletes the one that they supersede. Failures are only logged.
void write_storage_driver_lists();

}  // namespace quords
