// A licensed program: it has a window, and holds the key driver open if that is running.

#include "tests/support/client_program.h"

using test::ClientWindow;

namespace {

ClientWindow behaviour;

LRESULT CALLBACK handle_message(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message != WM_CLOSE) {
        return DefWindowProcA(window, message, first, second);
    }
    if (behaviour != ClientWindow::Stubborn) {
        ExitProcess(test::kClosedByRequest);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 1;
    }
    behaviour = ClientWindow{argv[1][0]};
    CreateFileA("\\\\.\\Tolvanix", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                nullptr, OPEN_EXISTING, 0, nullptr);

    const WNDCLASSA window_class{.lpfnWndProc = handle_message, .lpszClassName = "Client"};
    RegisterClassA(&window_class);
    const DWORD style = WS_POPUP | (behaviour == ClientWindow::Hidden ? 0 : WS_VISIBLE);
    if (CreateWindowA("Client", "", style, 0, 0, 9, 9, nullptr, nullptr, nullptr, nullptr) ==
        nullptr) {
        return 1;
    }
    SetEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, test::kClientReadyEvent));

    if (behaviour == ClientWindow::Frozen) {
        Sleep(INFINITE);
    }
    for (MSG message; GetMessageA(&message, nullptr, 0, 0) > 0;) {
        DispatchMessageA(&message);
    }
    return 0;
}
