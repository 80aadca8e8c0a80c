#pragma once

// Requests for a restart of Windows. A request holds for as long as the module stays loaded, so a
// later install or uninstall of the process still answers that a restart is needed. What may be
// forgiven because of a restart is judged only by the requests that the step itself made: a watch
// tells those apart from the requests of earlier calls.

#include <cstdint>

namespace quords {

// Records that Windows must restart before the work is complete. The one way to raise the
// process's reboot-needed flag.
void request_restart();

// Whether a request was made since the watch began.
class RestartWatch {
public:
    RestartWatch();

    [[nodiscard]] bool raised() const;

private:
    std::uint64_t requests_before_;
};

}  // namespace quords
