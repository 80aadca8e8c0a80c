#include "tests/support/fake_services.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <ranges>

#include "tests/support/registry.h"

namespace test {
namespace {

template <class Result = BOOL>
Result refuse(DWORD error) {
    SetLastError(error);
    return Result{};
}

std::string folded(std::string name) {
    CharLowerA(name.data());
    return name;
}

void set_if_given(std::string& setting, const char* text) {
    if (text != nullptr) {
        setting = text;
    }
}

}  // namespace

FakeServices::FakeServices()
    : open_manager_([this](auto...) { return hand_out(""); }),
      open_([this](SC_HANDLE manager, const char* name, DWORD) { return open(manager, name); }),
      create_([this](SC_HANDLE manager, const char* name, const char* display_name, DWORD,
                     DWORD type, DWORD start_type, DWORD, const char* image_path, const char* group,
                     DWORD*, const char* dependencies, auto...) {
          return create(manager, name, display_name, type, start_type, image_path, group,
                        dependencies);
      }),
      change_([this](SC_HANDLE handle, DWORD, DWORD start_type, DWORD, const char* image_path,
                     const char*, DWORD*, const char* dependencies, const char*, const char*,
                     const char* display_name) {
          return change(handle, start_type, image_path, dependencies, display_name);
      }),
      describe_([this](SC_HANDLE handle, DWORD level, void* record) {
          return describe(handle, level, record);
      }),
      query_([this](SC_HANDLE handle, SERVICE_STATUS* status) { return query(handle, status); }),
      start_([this](SC_HANDLE handle, auto...) { return start(handle); }),
      stop_([this](SC_HANDLE handle, DWORD control, SERVICE_STATUS* status) {
          EXPECT_EQ(control, SERVICE_CONTROL_STOP);
          return stop(handle) && query(handle, status);
      }),
      remove_([this](SC_HANDLE handle) { return remove(handle); }),
      close_([this](SC_HANDLE handle) { return close(handle); }),
      dependents_([this](SC_HANDLE handle, DWORD state, ENUM_SERVICE_STATUSA* buffer, DWORD size,
                         DWORD* needed, DWORD* returned) {
          return list_dependents(handle, state, buffer, size, needed, returned);
      }) {}

FakeServices::~FakeServices() {
    EXPECT_THAT(handles_, testing::IsEmpty()) << "service handles were left open";
}

FakeService& FakeServices::add(const std::string& name, FakeService service) {
    set_dword(service_key(name), "Type", service.type);
    return services_[name] = std::move(service);
}

SC_HANDLE FakeServices::hand_out(const std::string& name) {
    last_handle_ += sizeof(void*);
    handles_.emplace(last_handle_, name);
    return reinterpret_cast<SC_HANDLE>(last_handle_);
}

const std::string* FakeServices::name_of(SC_HANDLE handle) const {
    const auto found = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found != handles_.end() ? &found->second
                                   : refuse<const std::string*>(ERROR_INVALID_HANDLE);
}

// A handle of the manager stands for no service, and a service's handle for no manager.
bool FakeServices::is_manager(SC_HANDLE handle) const {
    const std::string* name = name_of(handle);
    if (name == nullptr) {
        return false;
    }
    return name->empty() || refuse<bool>(ERROR_INVALID_HANDLE);
}

FakeService* FakeServices::service_of(SC_HANDLE handle) {
    const std::string* name = name_of(handle);
    if (name == nullptr || name->empty()) {
        return refuse<FakeService*>(ERROR_INVALID_HANDLE);
    }
    return &services_.at(*name);
}

FakeService* FakeServices::note(const char* request, SC_HANDLE handle) {
    FakeService* service = service_of(handle);
    if (service != nullptr) {
        requests.push_back(request + (' ' + *name_of(handle)));
    }
    return service;
}

SC_HANDLE FakeServices::open(SC_HANDLE manager, const char* name) {
    if (!is_manager(manager)) {
        return nullptr;
    }
    if (*name == '\0') {
        return refuse<SC_HANDLE>(ERROR_INVALID_NAME);
    }
    return has(folded(name)) ? hand_out(folded(name))
                             : refuse<SC_HANDLE>(ERROR_SERVICE_DOES_NOT_EXIST);
}

SC_HANDLE FakeServices::create(SC_HANDLE manager, const char* name, const char* display_name,
                               DWORD type, DWORD start_type, const char* image_path,
                               const char* group, const char* dependencies) {
    if (!is_manager(manager)) {
        return nullptr;
    }
    if (type == 0 || image_path == nullptr) {
        return refuse<SC_HANDLE>(ERROR_INVALID_PARAMETER);
    }
    if (has(folded(name))) {
        return refuse<SC_HANDLE>(services_.at(folded(name)).deleted
                                     ? ERROR_SERVICE_MARKED_FOR_DELETE
                                     : ERROR_SERVICE_EXISTS);
    }
    // Without one, the service's name is its display name.
    if (is_taken(display_name != nullptr ? display_name : name, folded(name))) {
        return refuse<SC_HANDLE>(ERROR_DUPLICATE_SERVICE_NAME);
    }
    add(folded(name), created).display_name = name;
    const SC_HANDLE handle = hand_out(folded(name));
    FakeService& service = *note("create", handle);
    service.type = type;
    set_if_given(service.group, group);
    change(handle, start_type, image_path, dependencies, display_name);
    return handle;
}

// Windows compares display names without case, with the other services' names as well as with
// their display names.
bool FakeServices::is_taken(const std::string& display_name, const std::string& owner) const {
    const std::string wanted = folded(display_name);
    return std::ranges::any_of(services_, [&](const auto& entry) {
        const auto& [name, service] = entry;
        return name != owner && (name == wanted || folded(service.display_name) == wanted);
    });
}

BOOL FakeServices::change(SC_HANDLE handle, DWORD start_type, const char* image_path,
                          const char* dependencies, const char* display_name) {
    FakeService* found = service_of(handle);
    if (found == nullptr) {
        return FALSE;
    }
    FakeService& service = *found;
    if (service.deleted) {
        return refuse(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    // A change is made whole or not at all.
    if (display_name != nullptr && is_taken(display_name, *name_of(handle))) {
        return refuse(ERROR_DUPLICATE_SERVICE_NAME);
    }
    if (start_type != SERVICE_NO_CHANGE) {
        service.start_type = start_type;
    }
    set_if_given(service.image_path, image_path);
    set_if_given(service.display_name, display_name);
    if (dependencies != nullptr) {
        service.dependencies.clear();
        for (const char* name = dependencies; *name != '\0'; name += std::strlen(name) + 1) {
            service.dependencies.emplace_back(name);
        }
    }
    return TRUE;
}

// Only the description is kept; other levels are not asked for.
BOOL FakeServices::describe(SC_HANDLE handle, DWORD level, const void* record) {
    EXPECT_EQ(level, DWORD{SERVICE_CONFIG_DESCRIPTION});
    FakeService* service = service_of(handle);
    if (service == nullptr) {
        return FALSE;
    }
    if (service->deleted) {
        return refuse(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    set_if_given(service->description,
                 static_cast<const SERVICE_DESCRIPTIONA*>(record)->lpDescription);
    return TRUE;
}

BOOL FakeServices::query(SC_HANDLE handle, SERVICE_STATUS* status) {
    const FakeService* found = service_of(handle);
    if (found == nullptr) {
        return FALSE;
    }
    const FakeService& service = *found;
    *status = {.dwServiceType = service.type,
               .dwCurrentState = service.state,
               .dwControlsAccepted = service.accepted_controls,
               .dwCheckPoint = service.check_point,
               .dwWaitHint = service.wait_hint};
    return TRUE;
}

BOOL FakeServices::start(SC_HANDLE handle) {
    FakeService* found = note("start", handle);
    if (found == nullptr) {
        return FALSE;
    }
    FakeService& service = *found;
    if (service.state != SERVICE_STOPPED) {
        return refuse(ERROR_SERVICE_ALREADY_RUNNING);
    }
    // A service marked for deletion is disabled too, and answers as one.
    if (service.start_type == SERVICE_DISABLED) {
        return refuse(ERROR_SERVICE_DISABLED);
    }
    if (service.start_error != ERROR_SUCCESS) {
        return refuse(service.start_error);
    }
    service.state = service.after_start;
    return TRUE;
}

BOOL FakeServices::stop(SC_HANDLE handle) {
    FakeService* found = note("stop", handle);
    if (found == nullptr) {
        return FALSE;
    }
    FakeService& service = *found;
    if (service.state == SERVICE_STOPPED) {
        return refuse(ERROR_SERVICE_NOT_ACTIVE);
    }
    if (service.state == SERVICE_START_PENDING || service.state == SERVICE_STOP_PENDING) {
        return refuse(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    }
    if ((service.accepted_controls & SERVICE_ACCEPT_STOP) == 0) {
        return refuse(ERROR_INVALID_SERVICE_CONTROL);
    }
    if (has_running_dependent(*name_of(handle))) {
        return refuse(ERROR_DEPENDENT_SERVICES_RUNNING);
    }
    service.state = service.after_stop;
    return TRUE;
}

// Any service that is not stopped counts as running here, as a pending one would soon be.
bool FakeServices::has_running_dependent(const std::string& name) const {
    return std::ranges::any_of(services_ | std::views::values, [&](const FakeService& other) {
        return other.state != SERVICE_STOPPED &&
               std::ranges::any_of(other.dependencies, [&](const std::string& dependency) {
                   return folded(dependency) == name;
               });
    });
}

void FakeServices::add_dependents(const std::string& name, std::vector<std::string>& found) const {
    for (const auto& [other, service] : services_) {
        const bool needs = std::ranges::any_of(
            service.dependencies,
            [&](const std::string& dependency) { return folded(dependency) == name; });
        // Those that need it stop first. Windows refuses circular dependencies.
        if (needs && std::ranges::find(found, other) == found.end()) {
            add_dependents(other, found);
            found.push_back(other);
        }
    }
}

// As Windows lists them: the records first, then their texts, and with a buffer that is too small
// only the size that it takes.
BOOL FakeServices::list_dependents(SC_HANDLE handle, DWORD state, ENUM_SERVICE_STATUSA* buffer,
                                   DWORD size, DWORD* needed, DWORD* returned) {
    const FakeService* service = service_of(handle);
    if (service == nullptr) {
        return FALSE;
    }
    if (state == 0 || (state & ~DWORD{SERVICE_STATE_ALL}) != 0) {
        return refuse(ERROR_INVALID_PARAMETER);
    }
    std::vector<std::string> found;
    add_dependents(*name_of(handle), found);
    std::erase_if(found, [&](const std::string& name) {
        const bool active = services_.at(name).state != SERVICE_STOPPED;
        return (state & (active ? SERVICE_ACTIVE : SERVICE_INACTIVE)) == 0;
    });
    const auto display_name = [&](const std::string& name) {
        const std::string& given = services_.at(name).display_name;
        return given.empty() ? name : given;
    };
    DWORD bytes = 0;
    for (const std::string& name : found) {
        bytes += static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSA) + name.size() +
                                    display_name(name).size() + 2);
    }
    *needed = bytes;
    *returned = 0;
    if (size < bytes) {
        return refuse(ERROR_MORE_DATA);
    }
    auto* text = reinterpret_cast<char*>(buffer + found.size());
    const auto place = [&](const std::string& name) {
        char* placed = std::strcpy(text, name.c_str());
        text += name.size() + 1;
        return placed;
    };
    for (const std::string& name : found) {
        const FakeService& dependent = services_.at(name);
        ENUM_SERVICE_STATUSA& entry = buffer[(*returned)++];
        entry.lpServiceName = place(name);
        entry.lpDisplayName = place(display_name(name));
        entry.ServiceStatus = {.dwServiceType = dependent.type, .dwCurrentState = dependent.state};
    }
    return TRUE;
}

BOOL FakeServices::remove(SC_HANDLE handle) {
    FakeService* service = note("delete", handle);
    if (service == nullptr) {
        return FALSE;
    }
    if (std::exchange(service->deleted, true)) {
        return refuse(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    service->start_type = SERVICE_DISABLED;
    return TRUE;
}

// A marked service goes with the last handle to it, once it is stopped.
BOOL FakeServices::close(SC_HANDLE handle) {
    const std::string* open = name_of(handle);
    if (open == nullptr) {
        return FALSE;
    }
    const std::string name = *open;
    handles_.erase(reinterpret_cast<std::uintptr_t>(handle));
    if (has(name) && services_[name].deleted && services_[name].state == SERVICE_STOPPED &&
        std::ranges::count(handles_ | std::views::values, name) == 0) {
        services_.erase(name);
        delete_key(service_key(name));
    }
    return TRUE;
}

}  // namespace test
