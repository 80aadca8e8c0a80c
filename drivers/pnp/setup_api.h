#pragma once

// SetupAPI as the driver-package steps call it. It is bound by name, so that a Windows that lacks a
// function gives a reported error instead of refusing to load this DLL.

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include "cvwcommon/status.h"
#include "cvwcommon/system_api.h"
#include "drivers/pnp/device_list.h"
#include "runtime/entry_point.h"

namespace quords {

constexpr char kSetupApiLibrary[] = "setupapi.dll";
constexpr char kConfigManagerLibrary[] = "cfgmgr32.dll";

struct SetupApi : DeviceListApi {
    KVL_ENTRY_POINT(SetupDiDestroyDriverInfoList);
    KVL_ENTRY_POINT(SetupDiEnumDriverInfoA);
    KVL_ENTRY_POINT(SetupDiBuildDriverInfoList);
    KVL_ENTRY_POINT(SetupDiSetDeviceInstallParamsA);
    KVL_ENTRY_POINT(SetupDiOpenDevRegKey);
    KVL_ENTRY_POINT(SetupDiGetDeviceInstallParamsA);
    KVL_ENTRY_POINT(SetupDiGetSelectedDriverA);
    KVL_ENTRY_POINT(SetupDiGetDriverInfoDetailA);
    KVL_ENTRY_POINT(SetupDiSetClassInstallParamsA);
    KVL_ENTRY_POINT(SetupDiCallClassInstaller);
    KVL_ENTRY_POINT(SetupCopyOEMInfA);
    KVL_ENTRY_POINT(SetupDiSetDeviceRegistryPropertyA);
    KVL_ENTRY_POINT(InstallHinfSectionW);
    KVL_ENTRY_POINT(SetupCloseInfFile);
    KVL_ENTRY_POINT(SetupGetLineTextA);
    KVL_ENTRY_POINT(SetupOpenInfFileA);
    KVL_ENTRY_POINT(SetupOpenFileQueue);
    KVL_ENTRY_POINT(SetupCloseFileQueue);
    KVL_ENTRY_POINT(SetupInstallFilesFromInfSectionA);
    KVL_ENTRY_POINT(SetupDiEnumDeviceInterfaces);
    KVL_ENTRY_POINT(SetupDiGetDeviceInterfaceDetailA);
    KVL_ENTRY_POINT(SetupDiGetDeviceInstanceIdA);
    KVL_ENTRY_POINT(SetupDiOpenDeviceInterfaceRegKey);

    // The export without a suffix is the wide form.
    kvl::EntryPoint<decltype(::SetupScanFileQueueW)> SetupScanFileQueueW{"SetupScanFileQueue"};

    // Before Windows XP the first is never bound, and the second may be missing.
    KVL_ENTRY_POINT(SetupUninstallOEMInfA);
    kvl::EntryPoint<DWORD WINAPI(DWORD milliseconds)> CMP_WaitNoPendingInstallEvents{
        "CMP_WaitNoPendingInstallEvents"};

    SystemLibrary library{kSetupApiLibrary};
    bool complete = false;
};

// The process-wide table. Call nothing through it until LoadSetupApi has succeeded.
inline constinit SetupApi setup_api;

// The configuration manager's own library, for what the steps take from it rather than from
// SetupAPI. Loaded at its first use and kept, so that no call takes another reference.
inline constinit SystemLibrary config_manager{kConfigManagerLibrary};

// Binds the table, once. Failure, with the error that names the library or the missing function,
// for as long as the table is incomplete for this Windows.
Status LoadSetupApi(SetupApi& api);

}  // namespace quords
