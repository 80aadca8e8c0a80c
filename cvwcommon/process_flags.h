#pragma once

namespace quords {

// Facts that, once true, hold for as long as the module stays loaded. Nothing clears them.
struct ProcessFlags {
    bool verbose_log = false;
    bool allow_unknown_os = false;  // A Windows newer than the known ones counts as the newest.
    bool sys_extracted = false;     // The cabinet has delivered a ".sys" file.
    bool reboot_needed = false;     // Raised by request_restart() alone.
    bool upgrade_from_old = false;  // The install found no version, or 6.60 or older.
    bool retry_in_use = false;      // A key driver was just updated, so its files may be busy.
};

inline ProcessFlags process_flags;

}  // namespace quords
