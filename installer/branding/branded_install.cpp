#include "installer/branding/branded_install.h"

#include <optional>
#include <string>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/product.h"
#include "cvwcommon/this_module.h"
#include "installer/branding/loose_files.h"
#include "installer/branding/vendor_cabinet.h"
#include "installer/branding/ytr_url.h"
#include "installer/container/container.h"
#include "installer/export_guard.h"
#include "runtime/scope_guard.h"

namespace quords {
namespace {

constexpr char kLoosePropertiesFile[] = "YTRUrl.properties";

std::optional<std::string> module_path() {
    std::string path;
    if (qzks_GetModulePath(path) != Error::None) {
        qzks_Log(Level::Always, "failed get full dll path\n");
        return std::nullopt;
    }
    return path;
}

bool unpack_vendor_cabinet(const std::string& module, const WorkFolder& folder) {
    return qzks_ExtractFiles(module, qzks_UnpackOneCallback, kVendorCabinetFile, nullptr,
                             folder.path().c_str()) == Error::None;
}

BrandingResult register_url_if_any(const std::string& properties_path) {
    return properties_path.empty() ? BrandingResult::Success : qzks_RegisterYtrUrl(properties_path);
}

bool has_succeeded(Status status) {
    return status == Status::Success || status == Status::RebootRequired ||
           status == Status::ReplugKey;
}

BrandingResult run_worker(Action action, Status status) {
    const bool branded = qzks_IsBrandedInstaller();
    if (!has_succeeded(status)) {
        return BrandingResult::Success;
    }
    if (action == Action::Install) {
        return branded ? qzks_BrandedWorker(action) : qzks_BrandedInstallVendor(action);
    }
    return branded && action == Action::Uninstall ? qzks_BrandedWorker(action)
                                                  : BrandingResult::Success;
}

}  // namespace

Status qzks_BrandedInstall(Action action, Status status) {
    if (qzks_MatchOsMask(OsClass::Win98OrMe | OsClass::Nt4)) {
        return status;
    }
    return guarded([&] {
        kvl::ScopeGuard own_log(close_log);
        if (is_log_open()) {
            own_log.dismiss();
        } else {
            open_setup_log();
        }
        return run_worker(action, status) == BrandingResult::Failure ? Status::Failure : status;
    });
}

bool qzks_IsBrandedInstaller() {
    if (qzks_MatchOsMask(OsClass::Win98OrMe)) {
        return false;
    }
    const std::optional<std::string> module = module_path();
    if (!module) {
        return true;
    }
    bool found = false;
    if (qzks_FindContainerItem(*module, kVendorCabinetFile, found) != Error::None || !found) {
        return false;
    }
    qzks_Log(Level::Always, "branded Installer\n");
    return true;
}

BrandingResult qzks_BrandedWorker(Action action) {
    const std::optional<std::string> module = module_path();
    if (!module) {
        return BrandingResult::Failure;
    }
    const WorkFolder folder;
    std::string properties_path;
    if (!folder || !unpack_vendor_cabinet(*module, folder) ||
        apply_vendor_cabinet(action, properties_path) != Status::Success) {
        return BrandingResult::Failure;
    }
    return register_url_if_any(properties_path);
}

BrandingResult qzks_BrandedInstallVendor(Action /*action*/) {
    if (!module_path() || qzks_InstallVendorLibrary() == LibraryResult::Failure) {
        return BrandingResult::Failure;
    }
    return register_url_if_any(find_in_current_folder(kLoosePropertiesFile));
}

}  // namespace quords
