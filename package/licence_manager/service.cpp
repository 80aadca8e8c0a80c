// Stand-in for the licence manager: the service "quorlms", started as `quorlms.exe -run`.

#include <array>
#include <string_view>

#include "package/licence_manager/http.h"
#include "package/licence_manager/pages.h"
#include "package/licence_manager/settings.h"

namespace stand_in {
namespace {

SERVICE_STATUS_HANDLE status_handle;
kvl::Handle stop_event;

void report(DWORD state) {
    SERVICE_STATUS status{
        .dwServiceType = SERVICE_WIN32_OWN_PROCESS,
        .dwCurrentState = state,
        .dwControlsAccepted = state == SERVICE_RUNNING ? DWORD{SERVICE_ACCEPT_STOP} : 0,
    };
    SetServiceStatus(status_handle, &status);
}

void WINAPI control(DWORD code) {
    if (code == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING);
        SetEvent(stop_event.get());
    }
}

// A port that is taken does not fail the start: several Wine prefixes share one loopback.
void serve() {
    const auto port = static_cast<std::uint16_t>(read_number(kPortValue).value_or(kDefaultPort));
    const Socket listener = listen_on_loopback(port);
    write_number(kBoundPortValue, local_port(listener));
    report(SERVICE_RUNNING);
    serve_until(stop_event.get(), listener, answer);
    write_number(kBoundPortValue, 0);
}

void WINAPI run_service(DWORD /*count*/, char** arguments) {
    stop_event.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    status_handle = RegisterServiceCtrlHandlerA(arguments[0], control);
    serve();
    report(SERVICE_STOPPED);
}

}  // namespace
}  // namespace stand_in

int main(int count, char** arguments) {
    WSADATA winsock;
    if (count != 2 || std::string_view(arguments[1]) != "-run" ||
        WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
        return 1;
    }
    std::string name = "quorlms";
    const std::array<SERVICE_TABLE_ENTRYA, 2> services{{{name.data(), stand_in::run_service}, {}}};
    return StartServiceCtrlDispatcherA(services.data()) ? 0 : 1;
}
