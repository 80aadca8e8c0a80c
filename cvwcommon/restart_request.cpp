#include "cvwcommon/restart_request.h"

#include "cvwcommon/process_flags.h"

namespace quords {
namespace {

std::uint64_t requests = 0;

}  // namespace

void request_restart() {
    process_flags.reboot_needed = true;
    ++requests;
}

RestartWatch::RestartWatch() : requests_before_(requests) {}

bool RestartWatch::raised() const {
    return requests != requests_before_;
}

}  // namespace quords
