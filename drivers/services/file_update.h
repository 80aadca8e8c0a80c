#pragma once

// How InstallService puts a service's file in place.

#include "cvwcommon/config_line.h"
#include "cvwcommon/status.h"

namespace quords {

// Copies the driver from the line's second folder. After a key driver's update, a file in use is
// tried three times, two seconds apart, before the copy fails.
Status copy_driver_file(const InstallLine& line);

// Replaces the licence manager's program with the new copy beside it. One that stays in use goes on
// running as ".old". If the copy fails even then, it gets its name back.
Status replace_licence_manager(const InstallLine& line);

// Deletes a new copy that an older installer left in the system folder.
void delete_leftover_copy(const InstallLine& line);

// For a licence manager that still runs from the system folder. Failures are only logged.
void copy_licence_manager_to_system_folder();

}  // namespace quords
