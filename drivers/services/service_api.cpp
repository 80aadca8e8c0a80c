#include "drivers/services/service_api.h"

namespace quords {

Binding bind_service_api(ServiceApi& api) {
    if (!api.complete) {
        const HMODULE module = api.library.load();
        if (module == nullptr) {
            return Binding::NoLibrary;
        }
        api.missing = kvl::first_missing(
            module, api.OpenSCManagerA, api.OpenServiceA, api.CreateServiceA, api.ControlService,
            api.StartServiceA, api.CloseServiceHandle, api.QueryServiceStatus, api.DeleteService,
            api.ChangeServiceConfig2A, api.EnumDependentServicesA);
        api.complete = api.missing == nullptr;
    }
    return api.complete ? Binding::Complete : Binding::MissingFunction;
}

Status LoadServiceApi(ServiceApi& api) {
    if (api.library.require() != Status::Success) {
        return Status::Failure;
    }
    if (bind_service_api(api) != Binding::Complete) {
        return api.library.report_missing(documented_name(api.missing));
    }
    return Status::Success;
}

}  // namespace quords
