#include "installer/branding/loose_files.h"

#include <windows.h>

#include <array>
#include <optional>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/product.h"
#include "drivers/services/service_restart.h"
#include "installer/branding/signature.h"
#include "installer/branding/vendor_library.h"
#include "runtime/files/files.h"

namespace quords {
namespace {

constexpr char kLibraryPattern[] = "quorvlib_*.dll";

std::optional<std::string> current_folder() {
    std::array<wchar_t, kPathSize> folder;
    const DWORD length = GetCurrentDirectoryW(kPathSize, folder.data());
    return length != 0 && length < kPathSize ? wide_to_utf8(folder.data()) : std::nullopt;
}

}  // namespace

std::string find_in_current_folder(const char* pattern) {
    const std::optional<std::string> folder = current_folder();
    if (!folder) {
        return {};
    }
    kvl_find_data found;
    const kvl::FileSearch search(kvl_crt_findfirst((*folder + '\\' + pattern).c_str(), &found));
    return search ? *folder + '\\' + found.name : std::string();
}

LibraryResult qzks_InstallVendorLibrary() {
    const std::string source = find_in_current_folder(kLibraryPattern);
    if (source.empty()) {
        return LibraryResult::NothingDone;
    }
    // Others may write the current folder, so the signature that counts is the copy's.
    VendorLibrary library(qzks_PathFileName(source));
    if (!library || library.copy_from(source) != Status::Success ||
        qzks_VerifyFileSignature(library.copy_path()) != BrandingResult::Success) {
        return LibraryResult::Failure;
    }
    qzks_Log(Level::Verbose, "vendor dll\n");
    if (!library.is_newer()) {
        qzks_Log(Level::Always, "new lib version <= existing lib version  => do not install\n");
        return qzks_DeleteFile(library.copy_path()) == 0 ? LibraryResult::Success
                                                         : LibraryResult::NothingDone;
    }
    const bool installed =
        library.put_in_place(VendorLibrary::Origin::CurrentFolder) == Status::Success &&
        qzks_RestartNamedService(kLicenceManagerService) == Status::Success;
    return installed ? LibraryResult::Success : LibraryResult::Failure;
}

}  // namespace quords
