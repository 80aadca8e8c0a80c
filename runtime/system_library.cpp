#include "runtime/system_library.h"

HMODULE kvl_load_system_library(const char* name) {
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}
