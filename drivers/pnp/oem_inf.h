#pragma once

// The copies of our driver packages that Windows keeps as oem*.inf. They are told from those of
// other vendors by the catalogue that they name.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quords {

enum class InfKind : std::uint32_t {
    Foreign = 0,  // Also an INF that cannot be read.
    DeleteDirectly = 1,
    UninstallPackage = 2,
};

// A name without a folder is looked up in Windows' INF folder.
InfKind GetInfCatalogKind(const std::string& inf_name);

// Removes each of our packages that Windows lets go. Gives the names of those that stay, and of the
// INFs that could not be read but that the installation's record names as ours, or may name when it
// cannot be read itself; "oem*.inf" when the INF folder could not be listed in full, or SetupAPI is
// not available.
[[nodiscard]] std::vector<std::string> qzks_RemoveOemInfs();

// Deletes the files that one of our INFs installs. False when they cannot be listed.
bool DeleteInfSectionFiles(const std::string& inf_name);

// The queue-scan callback of DeleteInfSectionFiles. It logs the outcome and never stops the scan.
UINT CALLBACK DeleteQueuedFileCallback(void* context, UINT notification, UINT_PTR target_path,
                                       UINT_PTR unused);

// Removes our packages together with the files that they installed. False when SetupAPI is not
// available or the search of the INF folder broke off.
bool qzks_RemoveOwnDriverPackages();

}  // namespace quords
