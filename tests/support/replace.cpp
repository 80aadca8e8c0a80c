#include "tests/support/replace.h"

#include <cstring>
#include <vector>

#include "runtime/unique_handle.h"
#include "tests/support/files.h"

namespace test {
namespace {

detail::Route* routes = nullptr;
std::vector<const char*> missing_names;

// Not thread_local: MinGW allocates that on first use, and malloc can be replaced too.
const DWORD running_slot = TlsAlloc();

detail::Running* innermost_running() {
    const auto kept = kvl::keep_last_error();
    return static_cast<detail::Running*>(TlsGetValue(running_slot));
}

bool is_missing(const char* name) {
    return std::ranges::any_of(missing_names,
                               [&](const char* missing) { return _stricmp(missing, name) == 0; });
}

// The address that callers of the function get in place of its real one.
void* routed(const char* name, void* real) {
    for (detail::Route* route = routes; route != nullptr; route = route->next) {
        if (std::strcmp(route->name, name) == 0) {
            if (real != nullptr && real != route->thunk) {
                route->real = real;
            }
            return route->thunk;
        }
    }
    return real;
}

template <class T>
T* at(HMODULE module, DWORD offset) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(module) + offset);
}

void patch(void** slot, void* address) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof(*slot), PAGE_EXECUTE_READWRITE, &protection);
    *slot = address;
    VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

void route_library(HMODULE module, const IMAGE_IMPORT_DESCRIPTOR& library) {
    auto* slot = at<void*>(module, library.FirstThunk);
    for (auto* entry = at<ULONG_PTR>(module, library.OriginalFirstThunk); *entry; ++entry, ++slot) {
        if (!IMAGE_SNAP_BY_ORDINAL(*entry)) {
            const auto* import = at<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(*entry));
            if (void* address = routed(import->Name, *slot); address != *slot) {
                patch(slot, address);
            }
        }
    }
}

const REPLACED(GetProcAddress) lookup{[](HMODULE module, const char* name) -> FARPROC {
    if (IS_INTRESOURCE(name)) {
        return GetProcAddress(module, name);
    }
    if (is_missing(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* real = reinterpret_cast<void*>(GetProcAddress(module, name));
    return reinterpret_cast<FARPROC>(routed(name, real));
}};

const REPLACED(LoadLibraryExA) loader{[](const char* name, HANDLE file, DWORD flags) -> HMODULE {
    if (is_missing(name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return LoadLibraryExA(name, file, flags);
}};

}  // namespace

HMODULE load_module(const std::string& path) {
    HMODULE module = LoadLibraryW(native(path).c_str());
    if (module != nullptr) {
        detail::route_imports(module);
    }
    return module;
}

Missing::Missing(const char* name) {
    missing_names.push_back(name);
}

Missing::~Missing() {
    missing_names.pop_back();
}

namespace detail {

Route::Route(const char* function_name, void* function_thunk)
    : name(function_name), thunk(function_thunk), next(routes) {
    routes = this;
}

void route_imports(HMODULE module) {
    const auto headers_offset = static_cast<DWORD>(at<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
    const auto& header = at<IMAGE_NT_HEADERS>(module, headers_offset)->OptionalHeader;
    const DWORD imports = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (auto* library = at<IMAGE_IMPORT_DESCRIPTOR>(module, imports); library->Name; ++library) {
        route_library(module, *library);
    }
}

Running::Running(const void* replacement) : replacement_(replacement), outer_(innermost_running()) {
    TlsSetValue(running_slot, this);
}

Running::~Running() {
    TlsSetValue(running_slot, outer_);
}

bool Running::includes(const void* replacement) {
    const Running* running = innermost_running();
    while (running != nullptr && running->replacement_ != replacement) {
        running = running->outer_;
    }
    return running != nullptr;
}

}  // namespace detail
}  // namespace test
