#pragma once

#include <windows.h>

#include "tests/support/replace.h"

namespace test {

struct WindowsVersion {
    DWORD platform;
    DWORD major;
    DWORD minor;
    BYTE product_type = VER_NT_WORKSTATION;
    WORD service_pack = 0;
    WORD suites = 0;
};

constexpr WindowsVersion kWindows95{VER_PLATFORM_WIN32_WINDOWS, 4, 0};
constexpr WindowsVersion kWindows98{VER_PLATFORM_WIN32_WINDOWS, 4, 10};
constexpr WindowsVersion kWindowsMe{VER_PLATFORM_WIN32_WINDOWS, 4, 90};
constexpr WindowsVersion kWindowsNt4{VER_PLATFORM_WIN32_NT, 4, 0};
constexpr WindowsVersion kWindows2000{VER_PLATFORM_WIN32_NT, 5, 0};
constexpr WindowsVersion kWindowsXp{VER_PLATFORM_WIN32_NT, 5, 1};
constexpr WindowsVersion kServer2003{VER_PLATFORM_WIN32_NT, 5, 2, VER_NT_SERVER};
constexpr WindowsVersion kWindowsVista{VER_PLATFORM_WIN32_NT, 6, 0};
constexpr WindowsVersion kWindows7{VER_PLATFORM_WIN32_NT, 6, 1};
constexpr WindowsVersion kWindows8{VER_PLATFORM_WIN32_NT, 6, 2};
constexpr WindowsVersion kWindows10{VER_PLATFORM_WIN32_NT, 10, 0};
constexpr WindowsVersion kServer2016{VER_PLATFORM_WIN32_NT, 10, 0, VER_NT_SERVER};
constexpr WindowsVersion kFutureWindows{VER_PLATFORM_WIN32_NT, 11, 0};

// Makes Windows report this version. Without it a test program sees 64-bit Windows 8.
class FakeWindows {
public:
    explicit FakeWindows(WindowsVersion version);

private:
    REPLACED(GetVersionExA) version_;
};

// Makes the calling thread act as a user who is not an administrator.
class PlainUser {
public:
    PlainUser();
    PlainUser(const PlainUser&) = delete;
    PlainUser& operator=(const PlainUser&) = delete;
    ~PlainUser();
};

}  // namespace test
