#include "drivers/services/mini_filter.h"

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/registry.h"
#include "drivers/services/service_control.h"
#include "drivers/services/service_creation.h"
#include "runtime/scope_guard.h"

namespace quords {
namespace {

constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\riviv";
constexpr char kInstancesKey[] = "SYSTEM\\CurrentControlSet\\Services\\riviv\\Instances";
constexpr char kInstance[] = "riviv Instance";
constexpr char kAltitude[] = "145900";

// With its final blank, as every installation so far has it.
constexpr char kLoadOrderGroup[] = "FSFilter Encryption ";

bool write_instance_values() {
    return qzks_RegSetString(kServiceKey, "Instances", "DefaultInstance", kInstance) ==
               Status::Success &&
           qzks_RegSetString(kInstancesKey, kInstance, "Altitude", kAltitude) == Status::Success &&
           qzks_RegSetDword(kInstancesKey, kInstance, "Flags", 0) == Status::Success;
}

void delete_service() {
    Service service(kMiniFilterService);
    if (!service.is_open() || !service.remove()) {
        qzks_LogWinError();
    }
}

}  // namespace

Status qzks_InstallMiniFilter(const std::string& image_path) {
    if (ServiceExists(kMiniFilterService)) {
        return Status::Success;
    }
    if (!CreateServiceOnly({.name = kMiniFilterService,
                            .display_name = kMiniFilterService,
                            .image_path = image_path.c_str(),
                            .type = SERVICE_KERNEL_DRIVER,
                            .description = "Corvane Data Mini-Filter Driver",
                            .group = kLoadOrderGroup,
                            .dependencies = "FltMgr\0"})) {
        return fail(Error::CannotStartService, "riviv.sys");
    }
    // A later install would take a service without its instance for a finished one.
    kvl::ScopeGuard undo(delete_service);
    if (!write_instance_values()) {
        return Status::Failure;
    }
    undo.dismiss();
    return Status::Success;
}

}  // namespace quords
