#pragma once

// A service control manager for the states and failures that a real service cannot be held in. A
// test program gets it by using the target `fake_services`.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/replace.h"

namespace test {

struct FakeService {
    DWORD state = SERVICE_STOPPED;
    DWORD accepted_controls = SERVICE_ACCEPT_STOP;
    DWORD wait_hint = 0;
    DWORD check_point = 0;

    // What a start and a stop request lead to. A pending state stays until the test changes it.
    DWORD start_error = ERROR_SUCCESS;
    DWORD after_start = SERVICE_RUNNING;
    DWORD after_stop = SERVICE_STOPPED;

    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    DWORD start_type = SERVICE_DEMAND_START;
    std::string display_name;
    std::string image_path;
    std::string description;
    std::string group;
    std::vector<std::string> dependencies;

    // As on Windows, it goes only once it is stopped and nobody holds it open. Deleting it also
    // disables it.
    bool deleted = false;
};

// Replaces the real manager while it lives, and expects every handle to be closed by then.
class FakeServices {
public:
    FakeServices();
    ~FakeServices();

    // By their names in lower case.
    FakeService& add(const std::string& name, FakeService service = {});
    FakeService& operator[](const std::string& name) { return services_.at(name); }
    [[nodiscard]] bool has(const std::string& name) const { return services_.contains(name); }

    // How the services behave that get created.
    FakeService created;

    // "create x", "start x", "stop x" and "delete x", as they were requested.
    std::vector<std::string> requests;

private:
    SC_HANDLE hand_out(const std::string& name);
    // Null, with ERROR_INVALID_HANDLE as Windows gives it, for a handle that is not open.
    const std::string* name_of(SC_HANDLE handle) const;
    bool is_manager(SC_HANDLE handle) const;
    FakeService* service_of(SC_HANDLE handle);
    FakeService* note(const char* request, SC_HANDLE handle);
    // Whether a service other than `owner` has this name or display name.
    [[nodiscard]] bool is_taken(const std::string& display_name, const std::string& owner) const;
    [[nodiscard]] bool has_running_dependent(const std::string& name) const;
    // Those that need the service, and those that need them, each before the services that it
    // needs: the reverse of an order in which they can start.
    void add_dependents(const std::string& name, std::vector<std::string>& found) const;

    SC_HANDLE open(SC_HANDLE manager, const char* name);
    SC_HANDLE create(SC_HANDLE manager, const char* name, const char* display_name, DWORD type,
                     DWORD start_type, const char* image_path, const char* group,
                     const char* dependencies);
    BOOL change(SC_HANDLE handle, DWORD start_type, const char* image_path,
                const char* dependencies, const char* display_name);
    BOOL describe(SC_HANDLE handle, DWORD level, const void* record);
    BOOL query(SC_HANDLE handle, SERVICE_STATUS* status);
    BOOL start(SC_HANDLE handle);
    BOOL stop(SC_HANDLE handle);
    BOOL remove(SC_HANDLE handle);
    BOOL close(SC_HANDLE handle);
    BOOL list_dependents(SC_HANDLE handle, DWORD state, ENUM_SERVICE_STATUSA* buffer, DWORD size,
                         DWORD* needed, DWORD* returned);

    std::map<std::string, FakeService> services_;
    // By handle, each is its service's name, and the manager's is empty. A closed handle's value
    // is never handed out again, so that using it after its close is always seen.
    std::map<std::uintptr_t, std::string> handles_;
    std::uintptr_t last_handle_ = 0x1000;

    REPLACED(OpenSCManagerA) open_manager_;
    REPLACED(OpenServiceA) open_;
    REPLACED(CreateServiceA) create_;
    REPLACED(ChangeServiceConfigA) change_;
    REPLACED(ChangeServiceConfig2A) describe_;
    REPLACED(QueryServiceStatus) query_;
    REPLACED(StartServiceA) start_;
    REPLACED(ControlService) stop_;
    REPLACED(DeleteService) remove_;
    REPLACED(CloseServiceHandle) close_;
    REPLACED(EnumDependentServicesA) dependents_;
};

inline std::string service_key(const std::string& name) {
    return "SYSTEM\\CurrentControlSet\\Services\\" + name;
}

}  // namespace test
