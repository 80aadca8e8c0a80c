#pragma once

// End-to-end tests use a packaged DLL as a setup program would: through quords.h alone. Only the
// version that an installation records comes from the product itself, as no export gives it.

#include <gmock/gmock.h>

#include <array>
#include <string>
#include <utility>

#include "cvwcommon/product.h"
#include "tests/e2e/dll.h"
#include "tests/e2e/snapshot.h"
#include "tests/support/fake_windows.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/stand_ins.h"
#include "tests/support/virtual_clock.h"

namespace test {

using quords::kFullVersionText;

constexpr char kInstallerKey[] = "Software\\Corvane Works\\QUOR\\Driver\\Installer";

// The keys of the installation's record, which the last uninstall deletes.
inline constexpr std::array kRecordKeys{
    kInstallerKey, "Software\\Wow6432Node\\Corvane Works\\QUOR\\Driver\\Installer",
    "Software\\Halvenor Mardoven\\Mardoven VQD\\raid\\blacklist",
    "Software\\Halvenor Mardoven\\Mardoven VQD\\raid\\inclusion"};

// Windows 10 with the sample package loaded. The DLL's fixed waits last only until the real
// services have settled. A test that fails prints the setup log.
class EndToEnd : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    FakeWindows windows{kWindows10};
    VirtualClock clock{settle_stand_ins};
    LicenceManager licence_manager;
};

inline constexpr std::array kServices{"brenmoth", "cvwvantry", "riviv", "quorlms"};

// Expects this of each of kServices: SERVICE_RUNNING, kNoService, ...
void expect_services(DWORD state);

inline constexpr std::array kBinaries{"brenmoth.sys", "cvwvantry.sys", "riviv.sys", "quorlms.exe",
                                      "quorlmv.exe"};

// Expects each of kBinaries to be installed as this folder has it.
void expect_files_of(const std::string& payload_folder);

std::optional<DWORD> install_count();

// Where an install puts a file of the sample payload.
std::string installed_file(const std::string& name);

// Tells which of the DLL's service handles is that of one service, while it lives.
class HandleOf {
public:
    explicit HandleOf(std::string service) : service_(std::move(service)) {}

    [[nodiscard]] bool is(SC_HANDLE handle) const { return handle != nullptr && handle == handle_; }

private:
    std::string service_;
    SC_HANDLE handle_ = nullptr;
    // A handle of another service may have the value of a closed one.
    REPLACED(OpenServiceA) open_{[this](SC_HANDLE manager, const char* name, DWORD access) {
        SC_HANDLE service = OpenServiceA(manager, name, access);
        if (name == service_ || service == handle_) {
            handle_ = name == service_ ? service : nullptr;
        }
        return service;
    }};
};

// While it lives, the service refuses to stop, with this error.
class RefusedStop {
public:
    RefusedStop(std::string service, DWORD error) : service_(std::move(service)), error_(error) {}

private:
    HandleOf service_;
    DWORD error_;
    REPLACED(ControlService) stop_{
        [this](SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
            if (service_.is(service) && control == SERVICE_CONTROL_STOP) {
                SetLastError(error_);
                return FALSE;
            }
            return ControlService(service, control, status);
        }};
};

}  // namespace test
