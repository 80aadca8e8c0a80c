#include "installer/reports/info_report.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>

#include "cvwcommon/config_file.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/text.h"
#include "cvwcommon/versions/installed_version.h"
#include "cvwcommon/versions/version_strings.h"
#include "drivers/pnp/driver_search.h"
#include "drivers/services/service_files.h"
#include "drivers/version_probes.h"
#include "installer/caller_buffer.h"
#include "quords.h"
#include "runtime/files/files.h"

namespace quords {
namespace {

constexpr std::array kListedActions{
    InstallAction::DriverService,      InstallAction::ReportOnly,
    InstallAction::CheckVxdLoaded,     InstallAction::LicenceManager9x,
    InstallAction::CopyToSecondFolder,
};

// Up to this package the licence manager's program lived in the system folder.
constexpr std::uint32_t kLastPackageInSystemFolder = package_version(7, 92);

constexpr std::uint32_t kHeaderSize = offsetof(quords_info_ex, info);
constexpr std::uint32_t kSmallestExBuffer = sizeof(quords_info_ex);

constexpr std::uint32_t report_size(std::uint32_t count) {
    return static_cast<std::uint32_t>(offsetof(quords_info, components) +
                                      count * sizeof(quords_component));
}

bool is_listed(const InstallLine& line) {
    return qzks_MatchOsMask(line.os_mask) && line.version != 0 &&
           std::ranges::find(kListedActions, line.action) != kListedActions.end();
}

// Reads the lines to their end and hands on those that the report lists, until one fails.
template <class Visit>
Status for_each_listed(std::FILE* lines, Visit visit) {
    InstallLine line;
    Error result = Error::None;
    while ((result = qzks_ReadConfigLine(lines, line)) == Error::None) {
        if (is_listed(line) && visit(line) != Status::Success) {
            return Status::Failure;
        }
    }
    if (result != Error::EndOfFile) {
        return Status::Failure;
    }
    qzks_ClearLastError();
    return Status::Success;
}

Status count_components(std::FILE* lines, std::uint32_t& count) {
    return for_each_listed(lines, [&](const InstallLine& line) {
        if (line.target_name.size() >= sizeof(quords_component::name)) {
            return fail(Error::BadConfiguration, line.target_name);
        }
        ++count;
        return Status::Success;
    });
}

// A running driver is asked first, because its file may have been replaced since it started.
std::uint32_t installed_version(const std::string& name, const std::string& path) {
    if (const std::uint32_t running = qzks_GetInstalledDriverVersion(name); running != 0) {
        return running;
    }
    if (name == kLicenceManagerProgram && registered_version() <= kLastPackageInSystemFolder) {
        return qzks_GetInstalledFileVersion(system_file_path(name));
    }
    return qzks_GetInstalledFileVersion(path);
}

Status describe(const InstallLine& line, quords_component& component) {
    const std::string path = windows_path(line.second_folder, line.target_name);
    if (!fits_path(path)) {
        return fail(Error::PathTooLong, windows_folder(), line.second_folder, line.target_name);
    }
    qzks_StrCopyBounded(component.name, line.target_name);
    component.installed_version = installed_version(line.target_name, path);
    component.package_version = line.version;
    return Status::Success;
}

Status fill_report(std::FILE* lines, std::uint32_t count, quords_info& report) {
    std::memset(&report, 0, report_size(count));
    report.count = count;
    if (kvl_crt_fseek(lines, 0, SEEK_SET) != 0) {
        return fail(Error::FileProcessing, kInstallLinesFile);
    }
    const std::span components(report.components, count);
    auto next = components.begin();
    return for_each_listed(lines, [&](const InstallLine& line) {
        // The caller's buffer must be safe even from a file that has grown since it was counted.
        return next != components.end() ? describe(line, *next++)
                                        : fail(Error::FileProcessing, kInstallLinesFile);
    });
}

Status report_components(void* buffer, std::uint32_t& size) {
    const kvl::Stream lines = qzks_OpenTempFile(kInstallLinesFile, "r+t");
    if (!lines) {
        qzks_Log(Level::Always, "failed open %s file.\n", kInstallLinesFile);
        return Status::Failure;
    }
    std::uint32_t count = 0;
    if (count_components(lines.get(), count) != Status::Success) {
        return Status::Failure;
    }
    if (!has_room(buffer, size, report_size(count))) {
        return Status::BufferTooSmall;
    }
    size = report_size(count);
    return fill_report(lines.get(), count, *static_cast<quords_info*>(buffer));
}

void fill_header(quords_info_ex& report) {
    std::uint32_t installed = 0;
    failure_is_logged(qzks_GetDriverPackageVersion(installed));
    report.installed_version = installed;
    report.package_version = qzks_GetDriversVersion();
    // A version that cannot be found is reported as 0, and is no error of the report.
    qzks_ClearLastError();
}

}  // namespace

Status qzks_GetInfo(void* buffer, std::uint32_t* size) {
    if (!is_writable(size, sizeof(*size))) {
        return fail(Error::InvalidParameter);
    }
    const Status status = report_components(buffer, *size);
    for (const char* name : {kInstallLinesFile, kCabinetFile, kHelperProgramFile}) {
        qzks_DeleteTempFile(name);
    }
    return status;
}

Status qzks_GetInfoEx(void* buffer, std::uint32_t* size) {
    if (!is_writable(size, sizeof(*size))) {
        return fail(Error::InvalidParameter);
    }
    auto* report = static_cast<quords_info_ex*>(buffer);
    const bool usable = *size >= kSmallestExBuffer && is_writable(report, kSmallestExBuffer);
    // With no room at all, the inner report only tells its size.
    std::uint32_t info_size = usable ? *size - kHeaderSize : 0;
    const Status status = qzks_GetInfo(usable ? &report->info : buffer, &info_size);
    if (status == Status::BufferTooSmall) {
        *size = std::max(kHeaderSize + info_size, kSmallestExBuffer);
    } else if (status == Status::Success) {
        fill_header(*report);
        *size = kHeaderSize + info_size;
    }
    return status;
}

}  // namespace quords
