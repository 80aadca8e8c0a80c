#include <windows.h>

#include "cvwcommon/this_module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void* /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        quords::this_module = module;
    } else if (reason == DLL_PROCESS_DETACH) {
        quords::this_module = nullptr;
    }
    return TRUE;
}
