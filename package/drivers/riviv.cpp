// Stand-in for the mini-filter: it loads and unloads. Wine has no filter communication ports, so
// its version can only be read from its file.

#include "package/drivers/driver.h"

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* /*registry_path*/) {
    driver->DriverUnload = [](DRIVER_OBJECT* /*driver*/) {};
    return STATUS_SUCCESS;
}
