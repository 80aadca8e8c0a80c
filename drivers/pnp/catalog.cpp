#include "drivers/pnp/catalog.h"

#include <softpub.h>

#include <optional>
#include <string>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/system_api.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

constexpr GUID kDriverSigning = DRIVER_ACTION_VERIFY;
constexpr char kStagingBelowSystem[] = "\\setup\\corvane\\quorzk\\";

std::optional<std::wstring> catalog_path(const std::string& name) {
    const std::string folder = system_folder();
    return folder.empty() ? std::nullopt : ansi_to_wide(folder + kStagingBelowSystem + name);
}

// Loaded at its first use and kept, so that no call takes another reference.
constinit SystemLibrary wintrust("wintrust.dll");

bool add_catalog(const CatalogApi& api, std::wstring& path) {
    const bool may_decline = qzks_MatchOsMask(OsClass::Win10AndLater);
    HCATADMIN context = nullptr;
    if (!api.CryptCATAdminAcquireContext(&context, &kDriverSigning, 0)) {
        return may_decline;
    }
    kvl::ScopeGuard release_on_failure([&] {
        const auto kept = kvl::keep_last_error();
        api.CryptCATAdminReleaseContext(context, 0);
    });
    const HCATINFO catalog = api.CryptCATAdminAddCatalog(context, path.data(), nullptr, 0);
    if (catalog == nullptr ? !may_decline
                           : !api.CryptCATAdminReleaseCatalogContext(context, catalog, 0)) {
        return false;
    }
    release_on_failure.dismiss();
    return api.CryptCATAdminReleaseContext(context, 0);
}

}  // namespace

Status LoadCatalogApi(CatalogApi& api) {
    return wintrust.bind(std::tie(api.CryptCATAdminAcquireContext, api.CryptCATAdminReleaseContext,
                                  api.CryptCATAdminAddCatalog,
                                  api.CryptCATAdminReleaseCatalogContext));
}

Status qzks_InstallCatalog(const InstallLine& line) {
    CatalogApi api;
    if (LoadCatalogApi(api) != Status::Success) {
        return Status::Failure;
    }
    std::optional<std::wstring> path = catalog_path(line.target_name);
    if (!path || !add_catalog(api, *path)) {
        return fail(Error::Catalog, line.target_name);
    }
    return Status::Success;
}

}  // namespace quords
