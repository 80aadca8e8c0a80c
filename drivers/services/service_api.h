#pragma once

#include <windows.h>

#include <winsvc.h>

#include "cvwcommon/status.h"
#include "cvwcommon/system_api.h"
#include "runtime/entry_point.h"

namespace quords {

// The functions of the service control manager, which Windows 98 and Me lack.
struct ServiceApi {
    KVL_ENTRY_POINT(OpenSCManagerA);
    KVL_ENTRY_POINT(OpenServiceA);
    KVL_ENTRY_POINT(CreateServiceA);
    KVL_ENTRY_POINT(ControlService);
    KVL_ENTRY_POINT(StartServiceA);
    KVL_ENTRY_POINT(CloseServiceHandle);
    KVL_ENTRY_POINT(QueryServiceStatus);
    KVL_ENTRY_POINT(DeleteService);
    KVL_ENTRY_POINT(ChangeServiceConfig2A);
    KVL_ENTRY_POINT(EnumDependentServicesA);

    SystemLibrary library{"advapi32.dll"};
    const char* missing = nullptr;
    bool complete = false;
};

inline constinit ServiceApi service_api;

enum class Binding { Complete, NoLibrary, MissingFunction };

// Fills the table, once. Sets no error.
Binding bind_service_api(ServiceApi& api);

// The same, but sets the error that names what is missing.
Status LoadServiceApi(ServiceApi& api);

}  // namespace quords
