#include "drivers/pnp/oem_inf.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/folder_listing.h"
#include "cvwcommon/files/folder_pin.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/registry/registry.h"
#include "cvwcommon/text.h"
#include "drivers/pnp/setup_api.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

constexpr char kInfFolder[] = "inf";

struct OwnPackage {
    std::string_view catalog;
    InfKind kind_since_xp;  // Earlier systems cannot uninstall a package.
    std::array<const char*, 2> file_sections;
};

constexpr auto kOwnPackages = std::to_array<OwnPackage>({
    {"riviv.cat", InfKind::DeleteDirectly, {}},
    {"cvwvantry.cat", InfKind::DeleteDirectly, {}},
    {"cvwusb.cat", InfKind::UninstallPackage, {"cvwusb.NT", "cvwusb.nt.CoInstallers"}},
    {"cvwqzk.cat", InfKind::UninstallPackage, {"cvwqzk.NT", "cvwqzk.nt.CoInstallers"}},
    {"cvwquor.cat", InfKind::UninstallPackage, {"cvwquor.NT", "cvwquor.nt.CoInstallers"}},
    {"cvwpccard.cat", InfKind::UninstallPackage, {"LptPort.NT"}},
});

void close_inf(HINF inf) {
    setup_api.SetupCloseInfFile(inf);
}
void close_queue(HSPFILEQ queue) {
    setup_api.SetupCloseFileQueue(queue);
}
using Inf = kvl::UniqueHandle<HINF, close_inf>;
using FileQueue = kvl::UniqueHandle<HSPFILEQ, close_queue>;

// Empty also when SetupAPI cannot be bound.
Inf open_inf(const std::string& name) {
    if (LoadSetupApi(setup_api) != Status::Success) {
        return {};
    }
    return Inf(setup_api.SetupOpenInfFileA(name.c_str(), nullptr, INF_STYLE_WIN4, nullptr));
}

// Windows answers this way about what an INF holds, or lacks, rather than about reading it; an INF
// that is gone holds nothing either.
bool is_about_content(DWORD error) {
    constexpr DWORD kSetupApiErrors = APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR;
    return (error & kSetupApiErrors) == kSetupApiErrors || error == ERROR_FILE_NOT_FOUND;
}

// Null for another vendor's INF, and none for one that could not be read, which may be ours.
std::optional<const OwnPackage*> find_own_package(const Inf& inf) {
    PathBuffer catalog{};
    if (!inf || !setup_api.SetupGetLineTextA(nullptr, inf.get(), "Version", "CatalogFile",
                                             catalog.data(), kPathSize, nullptr)) {
        return is_about_content(GetLastError()) ? std::optional<const OwnPackage*>(nullptr)
                                                : std::nullopt;
    }
    const auto* package = std::ranges::find(kOwnPackages, catalog.data(), &OwnPackage::catalog);
    return package != kOwnPackages.end() ? package : nullptr;
}

const OwnPackage* own_package(const Inf& inf) {
    return find_own_package(inf).value_or(nullptr);
}

InfKind kind_of(const OwnPackage* package) {
    if (package == nullptr) {
        return InfKind::Foreign;
    }
    return qzks_MatchOsMask(OsClass::XpAndLater) ? package->kind_since_xp : InfKind::DeleteDirectly;
}

bool queue_files(const Inf& inf, const OwnPackage& package, const FileQueue& queue) {
    return std::ranges::all_of(package.file_sections, [&](const char* section) {
        return section == nullptr || setup_api.SetupInstallFilesFromInfSectionA(
                                         inf.get(), nullptr, queue.get(), section, nullptr,
                                         SP_COPY_FORCE_IN_USE | SP_COPY_NOSKIP);
    });
}

// The INF folder is held while its INFs are deleted, so that they are the ones listed.
struct OemInfs {
    FolderPin folder;
    FolderListing listing;
};

// An INF folder that cannot be held lists nothing, and not completely.
OemInfs list_oem_infs() {
    OemInfs infs{
        FolderPin(windows_path(kInfFolder), windows_folder().size(), FolderPin::Form::Ansi),
        {.complete = false}};
    if (infs.folder.is_held()) {
        infs.listing = list_folder(windows_path(kInfFolder, "oem*.inf"));
    }
    return infs;
}

// Windows keeps a precompiled twin beside each INF.
void delete_with_twin(const std::string& inf_path) {
    const std::string twin = inf_path.substr(0, inf_path.rfind('.')) + ".pnf";
    DeleteFileA(inf_path.c_str());
    DeleteFileA(twin.c_str());
}

// Before Windows XP there is nothing to do.
bool uninstall_package(const std::string& name, DWORD flags) {
    return !setup_api.SetupUninstallOEMInfA ||
           setup_api.SetupUninstallOEMInfA(name.c_str(), flags, nullptr);
}

// The install records, in a value named after each package's INF, the OEM INF that Windows made
// of it. A record that is there but cannot be read may name it.
bool may_be_recorded_as_ours(const std::string& name) {
    const kvl::RegKey record = open_key(HKEY_LOCAL_MACHINE, kInstallerKey, KEY_QUERY_VALUE);
    if (!record) {
        return GetLastError() != ERROR_FILE_NOT_FOUND;
    }
    const auto values = value_names(record.get());
    return !values || std::ranges::any_of(*values, [&](const std::string& value) {
        if (lower_extension(value) != ".inf") {
            return false;
        }
        const std::optional<RegValue> oem_inf = read_value(record.get(), value.c_str());
        if (!oem_inf) {
            return GetLastError() != ERROR_FILE_NOT_FOUND;
        }
        return oem_inf->type == REG_SZ &&
               to_lower(qzks_PathFileName(oem_inf->text())) == to_lower(name);
    });
}

// Whether the package went, or another vendor's was left alone. An INF that cannot be read, which
// another program may hold open, is taken for another vendor's unless our record may name it.
bool remove_if_own(const std::string& name) {
    const std::string path = windows_path(kInfFolder, name);
    const std::optional<const OwnPackage*> package = find_own_package(open_inf(path));
    if (!package) {
        qzks_Log(Level::Always, "cannot read %s - error %d", path, GetLastError());
        return !may_be_recorded_as_ours(name);
    }
    const InfKind kind = kind_of(*package);
    if (kind == InfKind::DeleteDirectly) {
        delete_with_twin(path);
        return !qzks_FileExists(path) && was_not_found();
    }
    return kind == InfKind::Foreign || uninstall_package(name, 0);
}

void remove_with_files(const std::string& name, bool force) {
    const std::string path = windows_path(kInfFolder, name);
    if (GetInfCatalogKind(path) == InfKind::Foreign) {
        return;
    }
    qzks_Log(Level::Always, "found %s", name);
    DeleteInfSectionFiles(path);
    if (!uninstall_package(name, force ? SUOI_FORCEDELETE : 0) && force) {
        qzks_Log(Level::Always, "removing %s failed - error %d", name, GetLastError());
    }
    delete_with_twin(path);
}

}  // namespace

InfKind GetInfCatalogKind(const std::string& inf_name) {
    return kind_of(own_package(open_inf(inf_name)));
}

std::vector<std::string> qzks_RemoveOemInfs() {
    // Any of ours may be among those that were not listed.
    constexpr char kUnlisted[] = "oem*.inf";
    if (LoadSetupApi(setup_api) != Status::Success) {
        return {kUnlisted};
    }
    std::vector<std::string> staying;
    const OemInfs infs = list_oem_infs();
    for (const std::string& name : infs.listing.names) {
        if (!remove_if_own(name)) {
            staying.push_back(name);
        }
    }
    if (!infs.listing.complete) {
        staying.emplace_back(kUnlisted);
    }
    return staying;
}

bool DeleteInfSectionFiles(const std::string& inf_name) {
    const Inf inf = open_inf(inf_name);
    if (!inf) {
        return false;
    }
    const FileQueue queue(setup_api.SetupOpenFileQueue());
    const OwnPackage* package = own_package(inf);
    if (!queue || (package != nullptr && !queue_files(inf, *package, queue))) {
        return false;
    }
    DWORD answer = 0;
    return setup_api.SetupScanFileQueueW(queue.get(), SPQ_SCAN_USE_CALLBACK, nullptr,
                                         DeleteQueuedFileCallback, nullptr, &answer);
}

UINT CALLBACK DeleteQueuedFileCallback(void* /*context*/, UINT /*notification*/,
                                       UINT_PTR target_path, UINT_PTR /*unused*/) {
    const auto* path = reinterpret_cast<const wchar_t*>(target_path);
    qzks_Log(Level::Always, "deleting %ws", path);
    if (DeleteFileW(path) || GetLastError() == ERROR_FILE_NOT_FOUND) {
        qzks_Log(Level::Always, "deleted %ws", path);
    } else {
        qzks_Log(Level::Always, "deleting %ws failed - error %d", path, GetLastError());
    }
    return NO_ERROR;
}

bool qzks_RemoveOwnDriverPackages() {
    qzks_Log(Level::Verbose, "Removing all Corvane installed driver packages");
    if (LoadSetupApi(setup_api) != Status::Success) {
        return false;
    }
    const OemInfs infs = list_oem_infs();
    for (const std::string& name : infs.listing.names) {
        remove_with_files(name, /*force=*/name != infs.listing.names.front());
    }
    return infs.listing.complete;
}

}  // namespace quords
