#pragma once

// Signature catalogues of the drivers that are installed as a service, without an INF.

#include <windows.h>

#include <wincrypt.h>
// mscat.h builds on it without including it.
#include <mscat.h>

#include "cvwcommon/config_line.h"
#include "cvwcommon/status.h"
#include "runtime/entry_point.h"

namespace quords {

struct CatalogApi {
    KVL_ENTRY_POINT(CryptCATAdminAcquireContext);
    KVL_ENTRY_POINT(CryptCATAdminReleaseContext);
    KVL_ENTRY_POINT(CryptCATAdminAddCatalog);
    KVL_ENTRY_POINT(CryptCATAdminReleaseCatalogContext);
};

// Failure has set the error that names the library or the missing function.
Status LoadCatalogApi(CatalogApi& api);

// Adds the line's catalogue from the driver staging folder to the system's database. From Windows
// 10 on the system may decline it, which is no failure. Failure has set the error.
Status qzks_InstallCatalog(const InstallLine& line);

}  // namespace quords
