#pragma once

#include <string>

#include "cvwcommon/status.h"
#include "installer/action.h"

namespace quords {

// Walks the vendor cabinet in the work folder. An install puts each newer library in place,
// restarting the licence manager for each, and stops at the first that fails; `properties_path`
// takes the last properties file, which lies in the work folder. A properties file whose path there
// would be too long is skipped with Error::PathTooLong set. An uninstall deletes the libraries.
Status apply_vendor_cabinet(Action action, std::string& properties_path);

}  // namespace quords
