// The doubles answer as Microsoft documents the functions that they replace.

#include <gmock/gmock.h>

#include "tests/support/fake_services.h"
#include "tests/support/fake_windows.h"

namespace test {
namespace {

using testing::FieldsAre;

template <class Result>
std::pair<bool, DWORD> outcome(Result result) {
    return {result != Result{}, result != Result{} ? DWORD{ERROR_SUCCESS} : GetLastError()};
}

const std::pair kInvalidHandle{false, DWORD{ERROR_INVALID_HANDLE}};
const std::pair kMarkedForDelete{false, DWORD{ERROR_SERVICE_MARKED_FOR_DELETE}};

TEST(Doubles, ServiceManagerRefusesStaleHandlesAndChangesToAMarkedService) {
    FakeServices services;
    services.add("x");
    const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const SC_HANDLE service = OpenServiceA(manager, "x", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    SERVICE_STATUS status{};
    EXPECT_EQ(outcome(QueryServiceStatus(manager, &status)), kInvalidHandle);
    EXPECT_EQ(outcome(OpenServiceA(service, "x", SERVICE_ALL_ACCESS)), kInvalidHandle);

    ASSERT_TRUE(DeleteService(service));
    SERVICE_DESCRIPTIONA description{const_cast<char*>("late")};
    EXPECT_EQ(outcome(ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &description)),
              kMarkedForDelete);
    EXPECT_EQ(services["x"].description, "");
    EXPECT_EQ(
        outcome(CreateServiceA(manager, "x", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                               SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "x.sys", nullptr,
                               nullptr, nullptr, nullptr, nullptr)),
        kMarkedForDelete);

    EXPECT_TRUE(CloseServiceHandle(service));
    EXPECT_FALSE(services.has("x"));
    EXPECT_EQ(outcome(CloseServiceHandle(service)), kInvalidHandle);
    EXPECT_EQ(outcome(QueryServiceStatus(service, &status)), kInvalidHandle);
    EXPECT_TRUE(CloseServiceHandle(manager));
    EXPECT_EQ(outcome(CloseServiceHandle(manager)), kInvalidHandle);
}

// The size of the record says which of the two it is. Only the NT family from 4.0 SP6 on knows the
// extended one.
TEST(Doubles, WindowsVersionTakesOnlyTheRecordsThatThatWindowsKnows) {
    const std::tuple<WindowsVersion, bool> cases[] = {
        {kWindows98, false},
        {kWindowsNt4, false},
        {{VER_PLATFORM_WIN32_NT, 4, 0, VER_NT_WORKSTATION, 6}, true},
        {kServer2016, true},
    };
    for (const auto& [version, knows_extended] : cases) {
        SCOPED_TRACE(testing::Message() << version.major << " SP" << version.service_pack);
        const FakeWindows windows(version);
        OSVERSIONINFOEXA extended{.dwOSVersionInfoSize = sizeof(extended)};
        const std::pair taken{knows_extended,
                              knows_extended ? DWORD{ERROR_SUCCESS} : ERROR_INSUFFICIENT_BUFFER};
        EXPECT_EQ(outcome(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended))), taken);

        OSVERSIONINFOA plain{.dwOSVersionInfoSize = sizeof(plain)};
        ASSERT_TRUE(GetVersionExA(&plain));
        EXPECT_THAT(plain, FieldsAre(sizeof(plain), version.major, version.minor, testing::_,
                                     version.platform, testing::_));
        for (const std::size_t size : {std::size_t{0}, sizeof(plain) - 1, sizeof(extended) + 1}) {
            OSVERSIONINFOEXA wrong{.dwOSVersionInfoSize = static_cast<DWORD>(size)};
            EXPECT_EQ(outcome(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&wrong))),
                      std::pair(false, DWORD{ERROR_INSUFFICIENT_BUFFER}))
                << size;
        }
    }
}

}  // namespace
}  // namespace test
