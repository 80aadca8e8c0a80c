#include "tests/e2e/reliability/stage.h"

#include <array>
#include <cstring>
#include <utility>

#include "tests/support/fake_processes.h"

namespace test {
namespace {

constexpr DWORD kAllowUnloadRequest = 0x857A0040;

// In Wine the drivers of a load-order group share one process, and this group's is always there.
SC_HANDLE create_in_shared_host(SC_HANDLE manager, const char* name, const char* display_name,
                                DWORD access, DWORD type, DWORD start_type, DWORD error_control,
                                const char* image, const char* group, DWORD* tag,
                                const char* dependencies, const char* account,
                                const char* password) {
    return CreateServiceA(manager, name, display_name, access, type, start_type, error_control,
                          image, type == SERVICE_KERNEL_DRIVER ? "System Bus Extender" : group, tag,
                          dependencies, account, password);
}

bool is_vantry(SC_HANDLE service) {
    struct {
        QUERY_SERVICE_CONFIGA fields;
        std::array<char, 4096> texts;
    } config{};
    DWORD needed = 0;
    return QueryServiceConfigA(service, &config.fields, sizeof(config), &needed) &&
           std::strcmp(config.fields.lpDisplayName, "cvwvantry") == 0;
}

}  // namespace

Stage::Stage()
    : clock_([this] { settle(); }),
      create_service_(create_in_shared_host),
      control_service_([this](auto... args) { return control_service(args...); }),
      control_device_([this](HANDLE device, DWORD code, auto... rest) {
          vantry_may_unload_ |= code == kAllowUnloadRequest;
          return DeviceIoControl(device, code, rest...);
      }) {}

Outcome Stage::run(Outcome (*call)(uint32_t flags)) {
    const FakeProcesses netsh;
    vantry_may_unload_ = false;
    is_dll_working_ = true;
    const Outcome outcome = call(0);
    is_dll_working_ = false;
    return outcome;
}

void Stage::settle() {
    const bool was_working = std::exchange(is_dll_working_, false);
    settle_stand_ins();
    is_dll_working_ = was_working;
}

// Windows refuses to stop a driver that cannot unload. Wine accepts the request, leaves the driver
// running, and then refuses every later one.
BOOL Stage::control_service(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    if (!vantry_may_unload_ && is_vantry(service)) {
        SetLastError(ERROR_INVALID_SERVICE_CONTROL);
        return FALSE;
    }
    return ControlService(service, control, status);
}

}  // namespace test
