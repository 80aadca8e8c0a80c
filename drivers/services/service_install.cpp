#include "drivers/services/service_install.h"

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/process_flags.h"
#include "cvwcommon/product.h"
#include "cvwcommon/restart_request.h"
#include "cvwcommon/text.h"
#include "drivers/services/file_update.h"
#include "drivers/services/mini_filter.h"
#include "drivers/services/second_service.h"
#include "drivers/services/service_control.h"
#include "drivers/services/service_creation.h"
#include "drivers/services/service_files.h"
#include "drivers/services/service_removal.h"
#include "drivers/vantry/storage_driver_lists.h"
#include "drivers/vantry/vantry_storage.h"
#include "drivers/vantry/vantry_trace.h"
#include "drivers/vantry/vantry_unload.h"
#include "drivers/version_probes.h"

namespace quords {
namespace {

constexpr char kLicenceManagerDisplayName[] = "Mardoven VQD License Manager";
constexpr char kLicenceManagerNameInErrors[] = "Mardoven License Manager";

// Windows reports a service as stopped or deleted a moment before it lets go of it.
constexpr DWORD kSettleMs = 1000;

const char* description_of(const InstallLine& line) {
    return line.description.empty() ? nullptr : line.description.c_str();
}

// A multi-string of at most two names. The string's own NUL ends the list.
std::string dependency_list(std::string names) {
    if (const std::size_t separator = names.find(';'); separator != std::string::npos) {
        names[separator] = '\0';
    }
    return names + '\0';
}

void prepare_vantry_for_stop() {
    stop_trace("StopTraceSession SUCCESS before unloading vantry ");
    qzks_Log(Level::Always, "vantry allow stop.");
    always_success(qzks_AllowVantryUnload());
}

Status stop_for_update(const InstallLine& line, bool is_program) {
    const std::string& name = line.service_name;
    if (stop_second_service(line) != Status::Success) {
        return Status::Failure;
    }
    if (name == kVantryService && is_service_running(name)) {
        prepare_vantry_for_stop();
    }
    qzks_Log(Level::Always, "stop service %s.", name);
    if (!qzks_StopService(name) || (is_program && !SetServiceImagePath(name, line.member_name))) {
        // A restart would only start the services that run on this one again, on the old file.
        if (GetLastError() != ERROR_DEPENDENT_SERVICES_RUNNING) {
            request_restart();
        }
        return fail(Error::CannotStopService, name);
    }
    Sleep(kSettleMs);
    BumpVantryAutologgerStatus(name);
    if (name == kVantryService && process_flags.upgrade_from_old) {
        qzks_Log(Level::Verbose, "service stopped clean vantry");
        CleanVantryStorage();
    }
    return Status::Success;
}

Status stop_and_update_file(const InstallLine& line, DWORD type) {
    const bool is_program = type == SERVICE_WIN32_OWN_PROCESS;
    const bool newer = is_program && IsNewerFileVersion(line.member_name, line.target_name);
    const bool exists = ServiceExists(line.service_name);
    qzks_Log(Level::Always, "service %s newer %x serviceexist %x.", line.service_name, newer,
             exists);
    if (is_program && !newer) {
        delete_leftover_copy(line);
        return Status::Success;
    }
    if (exists && stop_for_update(line, is_program) != Status::Success) {
        return Status::Failure;
    }
    return is_program ? replace_licence_manager(line) : copy_driver_file(line);
}

Status fail_to_start(const std::string& name, const StartOutcome& outcome) {
    return fail(Error::ServiceStartStep, name, outcome.step, outcome.windows_error, outcome.state);
}

Status start_mini_filter(const std::string& image_path) {
    if (const Status status = qzks_InstallMiniFilter(image_path); status != Status::Success) {
        return status;
    }
    return qzks_StartService(kMiniFilterService)
               ? Status::Success
               : fail(Error::CannotStartService, kMiniFilterService);
}

// `restart` watches the whole step: only a restart that it asked for itself will start the vantry
// driver that does not start now.
Status create_and_start(const ServiceSettings& settings, const RestartWatch& restart) {
    const std::string name = settings.name;
    if (name == kBrenmothService) {
        // What a failure leaves in the way shows when the service is started.
        failure_is_logged(UnInstallService(name));
        Sleep(kSettleMs);
    }
    StartOutcome outcome;
    if (qzks_CreateOrStartService(settings, outcome)) {
        return Status::Success;
    }
    if (name == kVantryService && restart.raised() && ServiceExists(name)) {
        return Status::Success;  // The restart will start it.
    }
    return fail_to_start(name == kLicenceManagerService ? kLicenceManagerNameInErrors : name,
                         outcome);
}

Status start_second_service(const InstallLine& line) {
    if (!has_second_service(line)) {
        return Status::Success;
    }
    if (line.second_service == kLicenceManagerService) {
        copy_licence_manager_to_system_folder();
    }
    StartOutcome outcome;
    return qzks_CreateOrStartService({.name = line.second_service.c_str()}, outcome)
               ? Status::Success
               : fail_to_start(line.second_service, outcome);
}

// A driver that already runs at the line's version was started by an earlier call, which may have
// died before the steps that follow the start. They are done again, as the start left the line:
// with its service in lower case.
Status complete_current_line(InstallLine& line) {
    line.service_name = to_lower(line.service_name);
    const Status status = start_second_service(line);
    if (status == Status::Success) {
        start_trace_for(line.service_name, TraceStart::UnlessRunning);
    }
    return status;
}

}  // namespace

Status InstallService(InstallLine& line, const std::string& display_name,
                      const std::string& image_path, DWORD type, const char* description) {
    qzks_Log(Level::Always, "InstallService %s.", display_name);
    const RestartWatch restart;
    const std::string dependencies = dependency_list(line.dependencies);
    if (stop_and_update_file(line, type) != Status::Success) {
        return Status::Failure;
    }
    qzks_Log(Level::Always, "start service %s.", line.service_name);
    const bool is_mini_filter = line.service_name == kMiniFilterService;
    if (!is_mini_filter) {
        line.service_name = to_lower(line.service_name);
    }
    const Status started = is_mini_filter ? start_mini_filter(image_path)
                                          : create_and_start({.name = line.service_name.c_str(),
                                                              .display_name = display_name.c_str(),
                                                              .image_path = image_path.c_str(),
                                                              .type = type,
                                                              .description = description,
                                                              .dependencies = dependencies.c_str()},
                                                             restart);
    if (started != Status::Success || start_second_service(line) != Status::Success) {
        return Status::Failure;
    }
    start_trace_for(line.service_name);
    qzks_Log(Level::Always, "InstallService %s SUCCESS.", display_name);
    return Status::Success;
}

Status qzks_InstallSysService(InstallLine line) {
    qzks_Log(Level::Verbose, "qzks_InstallSysService %s.", line.service_name);
    const std::uint32_t installed = qzks_GetInstalledDriverVersion(line.target_name);
    qzks_Log(Level::Verbose, "installed version %x  new ver %x.", installed, line.version);
    Status status = Status::Success;
    if (installed >= line.version) {
        qzks_Log(Level::Verbose, "installed version %x >= new ver %x.", installed, line.version);
        // Only a driver that answers runs, and a line without a version installs nothing.
        if (installed == 0) {
            return Status::Success;
        }
        status = complete_current_line(line);
    } else {
        const std::string driver = windows_path(line.folder, line.target_name);
        if (driver.empty()) {
            return fail(Error::Unknown);
        }
        const std::string display_name = line.service_name;
        status =
            InstallService(line, display_name, driver, SERVICE_KERNEL_DRIVER, description_of(line));
    }
    // Whatever the step gave. The vantry driver goes by its exact name, which a line that got as
    // far as the start of its service has in lower case.
    if (line.service_name == kVantryService) {
        write_storage_driver_lists();
    }
    return status;
}

Status qzks_InstallLicenceManagerService(InstallLine line) {
    const std::string folder = resolve_line_folder(line.folder);
    if (folder.empty()) {
        return fail(Error::Unknown);
    }
    const std::string command = '"' + folder + '\\' + line.member_name + "\"  -run";
    return InstallService(line, kLicenceManagerDisplayName, command, SERVICE_WIN32_OWN_PROCESS,
                          description_of(line));
}

}  // namespace quords
