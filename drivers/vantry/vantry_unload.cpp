#include "drivers/vantry/vantry_unload.h"

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/product.h"
#include "cvwcommon/restart_request.h"
#include "drivers/device_io.h"
#include "drivers/vantry/vantry_device.h"

namespace quords {
namespace {

constexpr DWORD kAllowUnloadRequest = 0x857A0040;

enum class Answer { Allowed, Refused, NoDevice };

// The handle is closed on return: the driver cannot unload while it is open.
Answer ask_to_allow_unload() {
    const kvl::Handle device = open_vantry_device();
    if (!device) {
        return Answer::NoDevice;
    }
    std::uint32_t allow = 1;
    const bool allowed = exchange_record(device.get(), kAllowUnloadRequest, allow) ||
                         GetLastError() == ERROR_INVALID_FUNCTION;
    return allowed ? Answer::Allowed : Answer::Refused;
}

}  // namespace

Status qzks_AllowVantryUnload() {
    if (const Answer answer = ask_to_allow_unload(); answer != Answer::Allowed) {
        qzks_Log(Level::Verbose,
                 answer == Answer::NoDevice ? "failed open  %s" : "failed allow unload %s",
                 kVantryService);
        request_restart();
    }
    return Status::Success;
}

bool TryAllowVantryUnload() {
    return ask_to_allow_unload() != Answer::Refused;
}

}  // namespace quords
