#pragma once

// A software vendor can ship its own libraries for the licence manager, and the URL of its YTR
// server, with the run-time environment. A branded package has them in a vendor cabinet; for an
// unbranded one they lie in the current folder. No export calls any of this.

#include "cvwcommon/status.h"
#include "installer/action.h"
#include "installer/branding/branding_result.h"

namespace quords {

// Follows an install or uninstall that answered `status`, and gives the status to report: the same
// one, or Failure with the error set. It does nothing unless that call succeeded.
Status qzks_BrandedInstall(Action action, Status status);

// Whether the module carries a vendor cabinet. True also when the module cannot be found.
bool qzks_IsBrandedInstaller();

// Installs what the vendor cabinet holds and registers its URL, or removes its libraries.
BrandingResult qzks_BrandedWorker(Action action);

// Installs the vendor library of the current folder and registers the URL that lies there.
BrandingResult qzks_BrandedInstallVendor(Action action);

}  // namespace quords
