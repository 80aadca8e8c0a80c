#include "tests/support/fake_windows.h"

#include <gtest/gtest.h>

#include <array>

#include "runtime/unique_handle.h"

namespace test {

FakeWindows::FakeWindows(WindowsVersion version)
    : version_([version](OSVERSIONINFOA* info) {
          info->dwPlatformId = version.platform;
          info->dwMajorVersion = version.major;
          info->dwMinorVersion = version.minor;
          if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
              auto* extended = reinterpret_cast<OSVERSIONINFOEXA*>(info);
              extended->wProductType = version.product_type;
              extended->wServicePackMajor = version.service_pack;
              extended->wSuiteMask = version.suites;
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
