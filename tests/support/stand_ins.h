#pragma once

// The sample payload's drivers and licence manager, running without the DLL's help. A test program
// gets these by using the target `stand_ins`.

#include <winsock2.h>

#include <string>

#include "tests/support/replace.h"

namespace test {

// The version words of the stand-ins.
constexpr DWORD kBrenmothVersion = 0x035D;
constexpr DWORD kVantryVersion = 0x0151;
constexpr DWORD kMiniFilterVersion = 0x0215;
constexpr DWORD kKeyDriverVersion = 0x041A;
constexpr DWORD kLicenceManagerVersion = 0x1703;

constexpr char kLicenceManagerFolder[] =
    "C:\\Program Files (x86)\\Common Files\\Corvane Shared\\QUOR";

std::string payload_file(const std::string& name);

// SERVICE_RUNNING and its like, or kNoService.
constexpr DWORD kNoService = 0;
DWORD service_state(const std::string& name);

// Creates a service and waits until it runs.
void start_service(const std::string& name, DWORD type, const std::string& command);

// Stops a running service and waits until it has stopped.
void stop_service(const std::string& name);

// Installs and starts "brenmoth", "cvwvantry" or "riviv" from system32\drivers.
void start_driver(const std::string& name);

// Sends a device a request whose reply overwrites it, and expects it to succeed.
void ask_driver(const std::string& device, DWORD code, void* buffer, DWORD size);

// settle_services(), and then waits for the process of a licence manager that has stopped: it holds
// its program for a moment longer.
void settle_stand_ins();

// Adds a root-enumerated device with the USB key's hardware id. It has no driver yet.
void plug_in_key();

// Gives the plugged-in keys the stand-in driver, and waits for the first one's interfaces.
void start_key_driver();

// Waits until a key's driver has enabled all of its interfaces, and gives the device's path.
std::string wait_for_key();

// While it lives, a stand-in licence manager listens on a port that the system picks, whoever
// starts it, and connections to 127.0.0.1:1947 go there. They fail while none runs.
class LicenceManager {
public:
    LicenceManager();

    // Installs and starts the service "quorlms" from kLicenceManagerFolder.
    void start();

    void set_sessions_page(const std::string& page);
    void set_admin_code(DWORD code);

    // Of the last administration request; empty when there was none.
    [[nodiscard]] std::string admin_path() const;
    [[nodiscard]] std::string admin_body() const;

private:
    REPLACED(connect) redirect_;
};

}  // namespace test
