#include "installer/branding/vendor_cabinet.h"

#include <optional>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/product.h"
#include "drivers/services/service_restart.h"
#include "installer/branding/vendor_library.h"
#include "installer/cabinet/cabinet.h"
#include "installer/container/container_format.h"

namespace quords {
namespace {

constexpr char kLibraryExtension[] = ".dll";
constexpr char kPropertiesExtension[] = ".properties";

void delete_if_library(std::string_view name) {
    if (lower_extension(name) == kLibraryExtension && is_plain_file_name(name)) {
        if (const std::string path = installed_library_path(name); !path.empty()) {
            qzks_DeleteFile(path);
        }
    }
}

Status install_if_newer(VendorLibrary& library) {
    if (!library.is_newer()) {
        qzks_Log(Level::Always, "new lib version >= existing lib version  => do not install\n");
        return Status::Success;
    }
    const Status status = library.put_in_place(VendorLibrary::Origin::Cabinet);
    if (status == Status::Success) {
        // The library is installed either way, and is picked up at the service's next start.
        failure_is_logged(qzks_RestartNamedService(kLicenceManagerService));
    }
    return status;
}

class qzks_VendorCabinetCallback final : public CabinetVisitor {
public:
    qzks_VendorCabinetCallback(Action action, std::string& properties_path)
        : action_(action), properties_path_(properties_path) {}

    MemberChoice choose(const std::string& name, std::string& target) override {
        qzks_Log(Level::Verbose, "Name in Cabinet = %ws\n", name);
        if (action_ == Action::Install) {
            qzks_Log(Level::Verbose, "Install  = %s\n", name);
            return choose_to_install(member_file_name(name), target);
        }
        if (action_ == Action::Uninstall) {
            delete_if_library(member_file_name(name));
        }
        return MemberChoice::Skip;
    }

    bool extracted(const std::string& path) override {
        qzks_Log(Level::Verbose, "file extracted %ws\n", path);
        if (library_) {
            gave_up_ = install_if_newer(*library_) != Status::Success;
            library_.reset();
        } else {
            properties_path_ = path;
        }
        return !gave_up_;
    }

    // Whether the walk was ended from here, with the error set.
    [[nodiscard]] bool gave_up() const { return gave_up_; }

private:
    MemberChoice choose_to_install(std::string_view name, std::string& target) {
        const std::string extension = lower_extension(name);
        if (extension.empty()) {
            qzks_Log(Level::Verbose, "ptr = NULL\n");
        }
        if (extension != kLibraryExtension && extension != kPropertiesExtension) {
            return MemberChoice::Skip;
        }
        const MemberChoice choice = find_target(name, extension == kLibraryExtension, target);
        if (choice == MemberChoice::Extract) {
            qzks_Log(Level::Verbose, "extract %ws\n", target);
        }
        return choice;
    }

    MemberChoice find_target(std::string_view name, bool is_library, std::string& target) {
        if (!is_plain_file_name(name)) {
            return give_up(fail(Error::FileProcessing, "OPEN", name));
        }
        if (is_library) {
            // A library that cannot be placed is missing from the install, as one that cannot be
            // copied or moved is: each of them ends the walk, so that the routine reports it.
            qzks_Log(Level::Verbose, "vendor dll\n");
            target = library_.emplace(name).copy_path();
            return *library_ ? MemberChoice::Extract : give_up(Status::Failure);
        }
        // Only the last properties file counts, and the libraries after this one do not need it.
        target = work_path(name);
        if (!utf8_to_wide(target)) {
            qzks_SetLastError(Error::PathTooLong);
            return MemberChoice::Skip;
        }
        return MemberChoice::Extract;
    }

    // The error is set already.
    MemberChoice give_up(Status /*failure*/) {
        gave_up_ = true;
        return MemberChoice::Abort;
    }

    Action action_;
    std::string& properties_path_;
    std::optional<VendorLibrary> library_;  // The one that is being extracted.
    bool gave_up_ = false;
};

}  // namespace

Status apply_vendor_cabinet(Action action, std::string& properties_path) {
    qzks_VendorCabinetCallback callback(action, properties_path);
    if (iterate_cabinet(work_path(kVendorCabinetFile), callback)) {
        return Status::Success;
    }
    return callback.gave_up() ? Status::Failure : fail_cabinet(kVendorCabinetFile);
}

}  // namespace quords
