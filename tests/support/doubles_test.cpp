// The doubles answer as Microsoft documents the functions that they replace.

#include <gmock/gmock.h>

#include "tests/support/clients.h"
#include "tests/support/fake_services.h"
#include "tests/support/fake_windows.h"
#include "tests/support/files.h"
#include "tests/support/restart_manager.h"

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
    // A handle opened since does not bring the closed one back.
    services.add("y");
    const SC_HANDLE other = OpenServiceA(manager, "y", SERVICE_ALL_ACCESS);
    EXPECT_EQ(outcome(CloseServiceHandle(service)), kInvalidHandle);
    EXPECT_EQ(outcome(QueryServiceStatus(service, &status)), kInvalidHandle);
    EXPECT_TRUE(QueryServiceStatus(other, &status));
    EXPECT_TRUE(CloseServiceHandle(other));
    EXPECT_TRUE(CloseServiceHandle(manager));
    EXPECT_EQ(outcome(CloseServiceHandle(manager)), kInvalidHandle);
}

SC_HANDLE create(SC_HANDLE manager, const char* name, const char* display_name) {
    return CreateServiceA(manager, name, display_name, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "x.sys", nullptr, nullptr,
                          nullptr, nullptr, nullptr);
}

BOOL rename(SC_HANDLE service, const char* display_name) {
    return ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, display_name);
}

// A display name may be neither another service's name nor its display name, in any case; a
// service without one goes by its name.
TEST(Doubles, ServiceManagerKeepsDisplayNamesApart) {
    FakeServices services;
    services.add("other", {.display_name = "Other Driver"});
    const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const std::pair kDuplicate{false, DWORD{ERROR_DUPLICATE_SERVICE_NAME}};
    for (const char* taken : {"OTHER", "other driver"}) {
        EXPECT_EQ(outcome(create(manager, "x", taken)), kDuplicate) << taken;
    }
    EXPECT_FALSE(services.has("x"));
    EXPECT_EQ(outcome(create(manager, "Other Driver", nullptr)), kDuplicate);

    const SC_HANDLE x = create(manager, "x", nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(services["x"].display_name, "x");
    EXPECT_EQ(outcome(create(manager, "y", "X")), kDuplicate);
    for (const char* taken : {"Other", "OTHER DRIVER"}) {
        EXPECT_EQ(outcome(rename(x, taken)), kDuplicate) << taken;
    }
    EXPECT_EQ(services["x"].start_type, DWORD{SERVICE_DEMAND_START}) << "a change is whole";
    EXPECT_TRUE(rename(x, "X"));
    EXPECT_TRUE(rename(x, "The X"));
    EXPECT_EQ(services["x"].display_name, "The X");
    EXPECT_TRUE(CloseServiceHandle(x));
    EXPECT_TRUE(CloseServiceHandle(manager));
}

// A marked service is disabled, and a running dependent keeps a service from stopping.
TEST(Doubles, ServiceManagerDisablesAMarkedServiceAndStopsNoneThatRunningOnesNeed) {
    FakeServices services;
    services.add("base", {.state = SERVICE_RUNNING});
    services.add("user", {.state = SERVICE_RUNNING, .dependencies = {"BASE"}});
    const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const SC_HANDLE base = OpenServiceA(manager, "base", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    EXPECT_EQ(outcome(ControlService(base, SERVICE_CONTROL_STOP, &status)),
              std::pair(false, DWORD{ERROR_DEPENDENT_SERVICES_RUNNING}));
    EXPECT_EQ(services["base"].state, DWORD{SERVICE_RUNNING});
    services["user"].state = SERVICE_STOPPED;
    EXPECT_TRUE(ControlService(base, SERVICE_CONTROL_STOP, &status));

    const SC_HANDLE other = OpenServiceA(manager, "base", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(DeleteService(base));
    EXPECT_EQ(services["base"].start_type, DWORD{SERVICE_DISABLED});
    EXPECT_EQ(outcome(StartServiceA(other, 0, nullptr)),
              std::pair(false, DWORD{ERROR_SERVICE_DISABLED}));
    EXPECT_EQ(outcome(rename(other, nullptr)), kMarkedForDelete);
    for (const SC_HANDLE handle : {base, other, manager}) {
        EXPECT_TRUE(CloseServiceHandle(handle));
    }
    EXPECT_FALSE(services.has("base"));
}

// Those that need a service, directly or through others, in the order in which they are to stop:
// each before the services that it needs.
TEST(Doubles, ServiceManagerListsDependentsInTheOrderToStopThem) {
    FakeServices services;
    services.add("base", {.state = SERVICE_RUNNING});
    services.add("inner", {.state = SERVICE_RUNNING, .dependencies = {"base"}});
    services.add("alongside", {.state = SERVICE_PAUSED, .dependencies = {"base", "outer"}});
    services.add("outer", {.state = SERVICE_RUNNING, .dependencies = {"Inner"}});
    services.add("idle", {.dependencies = {"base"}});
    const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const SC_HANDLE base = OpenServiceA(manager, "base", SERVICE_ALL_ACCESS);
    const auto listed = [&](DWORD state) {
        DWORD needed = 0;
        DWORD count = 1;
        EXPECT_EQ(outcome(EnumDependentServicesA(base, state, nullptr, 0, &needed, &count)),
                  std::pair(false, DWORD{ERROR_MORE_DATA}));
        std::vector<ENUM_SERVICE_STATUSA> records(needed / sizeof(ENUM_SERVICE_STATUSA) + 1);
        EXPECT_FALSE(
            EnumDependentServicesA(base, state, records.data(), needed - 1, &needed, &count));
        EXPECT_TRUE(EnumDependentServicesA(base, state, records.data(), needed, &needed, &count));
        std::vector<std::string> names;
        for (DWORD index = 0; index < count; ++index) {
            names.emplace_back(records[index].lpServiceName);
        }
        return names;
    };
    EXPECT_THAT(listed(SERVICE_ACTIVE), testing::ElementsAre("alongside", "outer", "inner"));
    EXPECT_THAT(listed(SERVICE_INACTIVE), testing::ElementsAre("idle"));
    DWORD needed = 0;
    DWORD count = 0;
    EXPECT_EQ(outcome(EnumDependentServicesA(base, 0, nullptr, 0, &needed, &count)),
              std::pair(false, DWORD{ERROR_INVALID_PARAMETER}));
    for (const SC_HANDLE handle : {base, manager}) {
        EXPECT_TRUE(CloseServiceHandle(handle));
    }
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

FILETIME start_time_of(HANDLE process) {
    FILETIME start{};
    FILETIME unused[3];
    EXPECT_TRUE(GetProcessTimes(process, &start, &unused[0], &unused[1], &unused[2]));
    return start;
}

std::vector<RM_PROCESS_INFO> holders_of(const wchar_t* file) {
    DWORD session = 0;
    std::array<wchar_t, CCH_RM_SESSION_KEY + 1> key{};
    EXPECT_EQ(RmStartSession(&session, 0, key.data()), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(RmRegisterResources(session, 1, &file, 0, nullptr, 0, nullptr), DWORD{ERROR_SUCCESS});
    std::vector<RM_PROCESS_INFO> processes(4);
    UINT needed = 0;
    auto room = static_cast<UINT>(processes.size());
    DWORD reasons = ~0U;
    EXPECT_EQ(RmGetList(session, &needed, &room, processes.data(), &reasons), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(reasons, DWORD{RmRebootReasonNone});
    EXPECT_EQ(RmEndSession(session), DWORD{ERROR_SUCCESS});
    processes.resize(room);
    return processes;
}

TEST(Doubles, RestartManagerListsTheCallerWhileItHoldsTheFileAndGivesStartTimes) {
    RestartManager manager;
    const Client client;
    manager.hold(L"C:\\held.txt", client.id());
    write_file("C:\\held.txt", "x");

    const auto is = [](DWORD id, HANDLE process) {
        const FILETIME start = start_time_of(process);
        return testing::AllOf(
            testing::Field(&RM_PROCESS_INFO::Process,
                           FieldsAre(id, FieldsAre(start.dwLowDateTime, start.dwHighDateTime))),
            testing::Field(&RM_PROCESS_INFO::AppStatus, DWORD{RmStatusRunning}));
    };
    const kvl::Handle other(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, client.id()));
    EXPECT_THAT(holders_of(L"C:\\held.txt"), testing::ElementsAre(is(client.id(), other.get())));
    {
        const kvl::Handle held = lock_file("C:\\held.txt");
        EXPECT_THAT(holders_of(L"C:\\held.txt"),
                    testing::ElementsAre(is(client.id(), other.get()),
                                         is(GetCurrentProcessId(), GetCurrentProcess())));
    }
    EXPECT_THAT(holders_of(L"C:\\held.txt"), testing::SizeIs(1));
}

// Root may write over anything, and Wine minds no hidden or system attribute, so the bench would
// otherwise let through what Windows refuses. Nor would a plain user's Wine keep a read-only file
// hidden.
TEST(Doubles, FilesThatWindowsWouldNotWriteOverAreRefused) {
    static constexpr char kTarget[] = "C:\\target";
    const auto write_new = [](HANDLE opened) {
        const kvl::Handle file(opened);
        DWORD written = 0;
        return file && WriteFile(file.get(), "new", 3, &written, nullptr);
    };
    const auto move_new = [](auto move) {
        return CopyFileA("C:\\new", "C:\\moved", FALSE) && move();
    };
    const std::function<bool(DWORD)> writes[] = {
        [](DWORD) { return CopyFileA("C:\\new", kTarget, FALSE) != FALSE; },
        [](DWORD) { return CopyFileW(L"C:\\new", L"C:\\target", FALSE) != FALSE; },
        [&](DWORD) {
            return move_new([] {
                return MoveFileExA("C:\\moved", kTarget, MOVEFILE_REPLACE_EXISTING) != FALSE;
            });
        },
        [&](DWORD) {
            return move_new([] {
                return MoveFileExW(L"C:\\moved", L"C:\\target", MOVEFILE_REPLACE_EXISTING) != FALSE;
            });
        },
        [&](DWORD) {
            return write_new(CreateFileA(kTarget, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        },
        [&](DWORD) {
            return write_new(CreateFileW(L"C:\\target", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        },
        // Asking for the attributes again.
        [&](DWORD attributes) {
            return write_new(CreateFileA(kTarget, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         attributes, nullptr));
        },
    };
    // For each write above: refused (x), done (-), or left open (.), as Windows documents no
    // answer.
    const std::pair<DWORD, std::string_view> cases[] = {
        {FILE_ATTRIBUTE_ARCHIVE, "-------"},
        {FILE_ATTRIBUTE_READONLY, "xxxxxxx"},
        {FILE_ATTRIBUTE_HIDDEN, "xx--xx-"},
        {FILE_ATTRIBUTE_SYSTEM, "..--xx-"},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, "xx--xx-"},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, "xxxxxxx"},
    };
    write_file("C:\\new", "new");
    for (const auto& [attributes, expected] : cases) {
        for (std::size_t write = 0; write < expected.size(); ++write) {
            SCOPED_TRACE(testing::Message() << "attributes " << attributes << ", write " << write);
            if (expected[write] == '.') {
                continue;
            }
            write_file(kTarget, "old");
            ASSERT_TRUE(SetFileAttributesA(kTarget, attributes));
            ASSERT_EQ(GetFileAttributesA(kTarget) & attributes, attributes);
            const bool refused = expected[write] == 'x';
            EXPECT_EQ(outcome(writes[write](attributes)),
                      refused ? std::pair(false, DWORD{ERROR_ACCESS_DENIED})
                              : std::pair(true, DWORD{ERROR_SUCCESS}));
            EXPECT_EQ(read_file(kTarget), refused ? "old" : "new");
            ASSERT_TRUE(SetFileAttributesA(kTarget, FILE_ATTRIBUTE_NORMAL));
        }
    }
}

// Between two calls another process may start.
TEST(Doubles, PerformanceDataGrowsBetweenCalls) {
    const PerformanceData names({{4, L"System"}});
    std::string block(0x10000, '\0');
    DWORD size = 1;
    EXPECT_EQ(RegQueryValueExA(HKEY_PERFORMANCE_DATA, "740", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(block.data()), &size),
              ERROR_MORE_DATA);
    const std::string first = performance_block({{4, L"System"}});
    std::vector<DWORD> sizes;
    for (int call = 0; call < 2; ++call) {
        size = static_cast<DWORD>(block.size());
        EXPECT_EQ(RegQueryValueExA(HKEY_PERFORMANCE_DATA, "740", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(block.data()), &size),
                  ERROR_SUCCESS);
        sizes.push_back(size);
    }
    EXPECT_GT(sizes[0], first.size());
    EXPECT_GT(sizes[1], sizes[0]);
}

}  // namespace
}  // namespace test
