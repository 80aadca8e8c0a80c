#include "tests/support/fake_windows.h"

#include <gtest/gtest.h>

#include <array>

#include "runtime/unique_handle.h"

namespace test {

namespace {

// Windows 95, 98, Me and NT 4 before its sixth service pack know only the plain record.
bool knows_extended_record(const WindowsVersion& version) {
    return version.platform == VER_PLATFORM_WIN32_NT &&
           (version.major > 4 || version.service_pack >= 6);
}

}  // namespace

// Windows checks the record's size first and fills every field, so the double lets it do that.
FakeWindows::FakeWindows(WindowsVersion version)
    : version_([version](OSVERSIONINFOA* info) {
          const bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
          if (extended && !knows_extended_record(version)) {
              SetLastError(ERROR_INSUFFICIENT_BUFFER);
              return FALSE;
          }
          if (!GetVersionExA(info)) {
              return FALSE;
          }
          info->dwPlatformId = version.platform;
          info->dwMajorVersion = version.major;
          info->dwMinorVersion = version.minor;
          if (extended) {
              auto* record = reinterpret_cast<OSVERSIONINFOEXA*>(info);
              record->wProductType = version.product_type;
              record->wServicePackMajor = version.service_pack;
              record->wSuiteMask = version.suites;
          }
          return TRUE;
      }) {}

PlainUser::PlainUser() {
    std::array<BYTE, SECURITY_MAX_SID_SIZE> administrators;
    DWORD size = administrators.size();
    SID_AND_ATTRIBUTES disabled{administrators.data()};
    kvl::Handle process;
    kvl::Handle restricted;
    EXPECT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, disabled.Sid, &size) &&
                OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, process.put()) &&
                CreateRestrictedToken(process.get(), 0, 1, &disabled, 0, nullptr, 0, nullptr,
                                      restricted.put()) &&
                ImpersonateLoggedOnUser(restricted.get()));
}

PlainUser::~PlainUser() {
    RevertToSelf();
}

}  // namespace test
