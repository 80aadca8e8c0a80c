#include "tests/e2e/reliability/watched_calls.h"

#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>
#include <shlobj.h>

#include <cstdio>

#include "tests/support/replace.h"

// The C run-time's "nonnull" is no part of a function's type.
#pragma GCC diagnostic ignored "-Wignored-attributes"

// The lambda calls by name, which reaches the next older double or Windows.
#define WATCH(function, failure) \
    watch<REPLACED(function)>(   \
        #function, [](auto... args) { return function(args...); }, failure)

namespace test {
namespace {

constexpr LSTATUS kReason = ERROR_NO_SYSTEM_RESOURCES;

}  // namespace

WatchedCalls::WatchedCalls(CallKind kind, FailsNow fails_now) : fails_now_(std::move(fails_now)) {
    switch (kind) {
    case CallKind::File:
        watch_files();
        break;
    case CallKind::Registry:
        watch_registry();
        break;
    case CallKind::Service:
        watch_services();
        break;
    case CallKind::Memory:
        watch_memory();
        break;
    case CallKind::PlugAndPlay:
        watch_plug_and_play();
        break;
    }
}

template <class Replacement, class Function, class Result>
void WatchedCalls::watch(const char* name, Function real, Result failure) {
    doubles_.push_back(
        std::make_shared<Replacement>([=, this](auto... args) -> decltype(real(args...)) {
            if (!fails_now_(name)) {
                return real(args...);
            }
            SetLastError(kReason);
            return failure;
        }));
}

void WatchedCalls::watch_files() {
    WATCH(CopyFileA, FALSE);
    WATCH(CopyFileW, FALSE);
    WATCH(CreateDirectoryA, FALSE);
    WATCH(CreateDirectoryW, FALSE);
    WATCH(CreateFileA, INVALID_HANDLE_VALUE);
    WATCH(CreateFileW, INVALID_HANDLE_VALUE);
    WATCH(DeleteFileA, FALSE);
    WATCH(DeleteFileW, FALSE);
    WATCH(DeviceIoControl, FALSE);
    WATCH(FindFirstFileA, INVALID_HANDLE_VALUE);
    WATCH(FindFirstFileW, INVALID_HANDLE_VALUE);
    WATCH(FindNextFileA, FALSE);
    WATCH(FindNextFileW, FALSE);
    WATCH(GetFileAttributesA, INVALID_FILE_ATTRIBUTES);
    WATCH(GetFileAttributesW, INVALID_FILE_ATTRIBUTES);
    WATCH(GetFileInformationByHandle, FALSE);
    WATCH(GetSystemDirectoryA, 0U);
    WATCH(GetTempPathA, 0U);
    WATCH(MoveFileExA, FALSE);
    WATCH(MoveFileExW, FALSE);
    WATCH(RemoveDirectoryA, FALSE);
    WATCH(RemoveDirectoryW, FALSE);
    WATCH(SetFileAttributesA, FALSE);
    WATCH(SetFileAttributesW, FALSE);
    WATCH(SetupIterateCabinetW, FALSE);
    WATCH(SHGetFolderPathA, E_FAIL);
    WATCH(_wfopen, nullptr);
    WATCH(fgets, nullptr);
    WATCH(fread, 0U);
    WATCH(fseek, -1);
    WATCH(fwrite, 0U);
}

void WatchedCalls::watch_registry() {
    WATCH(RegCreateKeyExA, kReason);
    WATCH(RegDeleteKeyA, kReason);
    WATCH(RegDeleteValueA, kReason);
    WATCH(RegEnumKeyExA, kReason);
    WATCH(RegEnumValueA, kReason);
    WATCH(RegOpenKeyExA, kReason);
    WATCH(RegQueryValueExA, kReason);
    WATCH(RegQueryValueExW, kReason);
    WATCH(RegSetValueExA, kReason);
}

void WatchedCalls::watch_services() {
    WATCH(ChangeServiceConfig2A, FALSE);
    WATCH(ChangeServiceConfigA, FALSE);
    WATCH(ControlService, FALSE);
    WATCH(CreateServiceA, nullptr);
    WATCH(DeleteService, FALSE);
    WATCH(OpenSCManagerA, nullptr);
    WATCH(OpenServiceA, nullptr);
    WATCH(QueryServiceStatus, FALSE);
    WATCH(StartServiceA, FALSE);
}

// All of the DLL's own memory comes from these two heaps. A block that cannot grow stays as it was.
void WatchedCalls::watch_memory() {
    WATCH(HeapAlloc, nullptr);
    WATCH(HeapReAlloc, nullptr);
    WATCH(LocalAlloc, nullptr);
}

// SetupAPI, newdev and the configuration manager, which the DLL binds by name. Destroying a list
// only releases it.
void WatchedCalls::watch_plug_and_play() {
    WATCH(CM_Get_DevNode_Status, CONFIGRET{CR_OUT_OF_MEMORY});
    WATCH(CM_Reenumerate_DevNode, CONFIGRET{CR_OUT_OF_MEMORY});
    WATCH(SetupCopyOEMInfA, FALSE);
    WATCH(SetupDiBuildDriverInfoList, FALSE);
    WATCH(SetupDiCallClassInstaller, FALSE);
    WATCH(SetupDiEnumDeviceInfo, FALSE);
    WATCH(SetupDiEnumDriverInfoA, FALSE);
    WATCH(SetupDiGetClassDevsA, INVALID_HANDLE_VALUE);
    WATCH(SetupDiGetDeviceInstallParamsA, FALSE);
    WATCH(SetupDiGetDeviceRegistryPropertyA, FALSE);
    WATCH(SetupDiGetDriverInfoDetailA, FALSE);
    WATCH(SetupDiOpenDevRegKey, static_cast<HKEY>(INVALID_HANDLE_VALUE));
    WATCH(SetupDiSetClassInstallParamsA, FALSE);
    WATCH(SetupDiSetDeviceInstallParamsA, FALSE);
    WATCH(SetupDiSetDeviceRegistryPropertyA, FALSE);
    WATCH(SetupGetLineTextA, FALSE);
    WATCH(SetupOpenFileQueue, INVALID_HANDLE_VALUE);
    WATCH(SetupOpenInfFileA, INVALID_HANDLE_VALUE);
    WATCH(SetupUninstallOEMInfA, FALSE);
    WATCH(UpdateDriverForPlugAndPlayDevicesA, FALSE);
    // No header declares it. Looked up by name, it reaches the next older double or Windows.
    watch<Replacement<"CMP_WaitNoPendingInstallEvents", DWORD(DWORD)>>(
        "CMP_WaitNoPendingInstallEvents",
        [](DWORD milliseconds) {
            const auto wait =
                reinterpret_cast<DWORD (*)(DWORD)>(reinterpret_cast<void*>(GetProcAddress(
                    GetModuleHandleA("setupapi.dll"), "CMP_WaitNoPendingInstallEvents")));
            return wait(milliseconds);
        },
        WAIT_FAILED);
}

}  // namespace test
