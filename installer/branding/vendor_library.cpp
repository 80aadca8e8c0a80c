#include "installer/branding/vendor_library.h"

#include <windows.h>

#include <optional>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/common_folders.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/versions/file_version.h"

namespace quords {
namespace {

constexpr char kCopySuffix = '1';

// One step, so that there is no moment at which the target is missing or half written. A target
// that is only read-only would otherwise pass for one in use.
bool replace_file(const std::wstring& source, const std::wstring& target) {
    make_replaceable(target);
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace

std::string installed_library_path(std::string_view name) {
    PathBuffer folder;
    if (!qzks_MakeSharedFolder(folder) || !is_whole_folder(folder)) {
        qzks_Log(Level::Verbose, "failed build raz path\n");
        qzks_SetLastError(Error::PathTooLong);
        return {};
    }
    return std::string(folder.data()).append(name);
}

VendorLibrary::VendorLibrary(std::string_view name) : name_(name) {
    const std::string installed = installed_library_path(name);
    if (installed.empty()) {
        return;
    }
    copy_ = installed + kCopySuffix;
    if (std::optional<std::wstring> wide = utf8_to_wide(copy_)) {
        installed_ = wide->substr(0, wide->size() - 1);
        wide_copy_ = std::move(*wide);
        // A copy that an interrupted install left behind is written over.
        make_replaceable(wide_copy_);
    } else {
        qzks_SetLastError(Error::PathTooLong);
    }
}

VendorLibrary::~VendorLibrary() {
    if (*this) {
        const auto kept = kvl::keep_last_error();
        DeleteFileW(wide_copy_.c_str());
    }
}

Status VendorLibrary::copy_from(const std::string& source) {
    const std::optional<std::wstring> wide_source = utf8_to_wide(source);
    if (!wide_source) {
        return fail(Error::PathTooLong);
    }
    // A copy from a disc is read-only, and could then be neither deleted nor, later, replaced.
    if (!CopyFileW(wide_source->c_str(), wide_copy_.c_str(), FALSE) ||
        !SetFileAttributesW(wide_copy_.c_str(), FILE_ATTRIBUTE_NORMAL)) {
        return fail(Error::FileProcessing, "WRITE", copy_);
    }
    return Status::Success;
}

bool VendorLibrary::is_newer() const {
    return qzks_GetFileVersion64(wide_copy_.c_str()) > qzks_GetFileVersion64(installed_.c_str());
}

Status VendorLibrary::put_in_place(Origin origin) {
    qzks_TouchFile(wide_copy_);
    qzks_Log(Level::Verbose, "del file %ws \n", installed_);
    const bool replaced = replace_file(wide_copy_, installed_);
    // For a library that is loaded Windows answers this, not a sharing violation. Such a library
    // is not replaced in place, so only its way into the update folder is logged.
    if (!replaced && GetLastError() == ERROR_ACCESS_DENIED) {
        return put_into_update_folder(origin);
    }
    qzks_Log(Level::Verbose, "Install vlib %ws to %ws\n", wide_copy_, installed_);
    return replaced ? Status::Success : fail(Error::FileProcessing, "WRITE", installed_);
}

Status VendorLibrary::put_into_update_folder(Origin origin) {
    PathBuffer folder;
    const bool has_folder = qzks_MakeUpdateFolder(folder) && is_whole_folder(folder);
    const auto target = has_folder ? utf8_to_wide(folder.data() + name_) : std::nullopt;
    if (!target) {
        return fail(Error::PathTooLong);
    }
    if (origin == Origin::Cabinet) {
        qzks_Log(Level::Always, "Install vlib %ws to %ws\n", wide_copy_, *target);
    } else {
        qzks_Log(Level::Always, "Install vlib to %ws\n", *target);
    }
    return replace_file(wide_copy_, *target) ? Status::Success
                                             : fail(Error::FileProcessing, "WRITE", *target);
}

}  // namespace quords
