// The compiler's thread library, which its exception support links in, imports GetTickCount64. With
// that import the DLL would not load on XP and Server 2003. Defining the import's slot here keeps
// it out. The library needs it only for timed waits, and nothing in this DLL has it make one.

#include <windows.h>

namespace {

ULONGLONG WINAPI short_tick_count() {
    return GetTickCount();
}

}  // namespace

ULONGLONG(WINAPI* tick_count_64_slot)() asm("__imp_GetTickCount64") = short_tick_count;
