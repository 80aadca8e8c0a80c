#pragma once

#include "tests/e2e/fixture.h"

namespace test {

// For tests that call the DLL many times over. It tells the DLL's own work from the test's waiting
// in between, and spares Wine the starting of most processes, which would take most of the time.
class Stage {
public:
    Stage();

    Outcome run(Outcome (*call)(uint32_t flags));

    [[nodiscard]] bool is_dll_working() const { return is_dll_working_; }

private:
    void settle();
    BOOL control_service(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);

    bool is_dll_working_ = false;
    bool vantry_may_unload_ = false;
    VirtualClock clock_;
    REPLACED(CreateServiceA) create_service_;
    REPLACED(ControlService) control_service_;
    REPLACED(DeviceIoControl) control_device_;
};

}  // namespace test
