#include "drivers/services/inf_default_install.h"

#include <array>
#include <string>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/product.h"
#include "drivers/pnp/setup_api.h"
#include "drivers/services/second_service.h"
#include "drivers/services/service_control.h"
#include "drivers/services/service_files.h"
#include "drivers/vantry/vantry_unload.h"
#include "drivers/wide_text.h"

namespace quords {
namespace {

// Mode 132: the files lie beside the INF, and Windows asks before it restarts.
constexpr char kSectionAndMode[] = "DefaultInstall 132 ";
constexpr std::size_t kCommandSize = 512;

// False when there is no whole command to run. Windows does not tell how the section went.
bool run_default_section(const InstallLine& line) {
    const std::string inf = windows_path(line.folder, line.target_name);
    std::array<wchar_t, kCommandSize> command{};
    if (inf.empty() || WidenAnsiString(kSectionAndMode + inf, command) == command.size()) {
        return false;
    }
    setup_api.InstallHinfSectionW(nullptr, nullptr, command.data(), SW_SHOW);
    return true;
}

Status stop_old_driver(const std::string& name) {
    if (name == kVantryService && is_service_running(name)) {
        qzks_Log(Level::Always, "vantry allow stop");
        always_success(qzks_AllowVantryUnload());
    }
    qzks_Log(Level::Always, "stop service %s", name);
    return qzks_StopService(name) ? Status::Success : fail(Error::CannotStopService, name);
}

// A failed stop is reported, but both services are started all the same.
Status restart_services(const InstallLine& line) {
    const Status stopped = stop_old_driver(line.service_name);
    qzks_Log(Level::Always, "start service %s", line.service_name);
    if (!qzks_StartService(line.service_name)) {
        return fail(Error::CannotStartService, line.service_name);
    }
    if (has_second_service(line) && !qzks_StartService(line.second_service)) {
        return fail(Error::CannotStartService, line.second_service);
    }
    return stopped;
}

}  // namespace

Status qzks_InstallInfDefault(const InstallLine& line) {
    if (const Status loaded = LoadSetupApi(setup_api); loaded != Status::Success) {
        return loaded;
    }
    if (ServiceExists(line.service_name) &&
        !IsNewerFileVersion(line.member_name, line.target_name)) {
        qzks_Log(Level::Always, "service exist do not install it %s", line.target_name);
        return Status::Success;
    }
    if (stop_second_service(line) != Status::Success) {
        return Status::Failure;
    }
    if (!run_default_section(line) || !ServiceExists(line.service_name)) {
        return fail(Error::DriverNotInstalled, line.service_name);
    }
    return restart_services(line);
}

}  // namespace quords
