#include "tests/support/clients.h"

#include "tests/e2e/fixture.h"

namespace test {
namespace {

using Clients = EndToEnd;

constexpr DWORD kTerminated = 255;
constexpr DWORD kClientListRequest = 0x9C4024C0;
constexpr char kDllName[] = "quords_windows_x64.dll";

TEST_F(Clients, AreListedByNameAndEnded) {
    std::array<quords_process, 3> records{};
    uint32_t size = sizeof(records);
    EXPECT_EQ(outcome_of(quords_GetClientProcess(records.data(), &size)), kSuccess);
    EXPECT_EQ(size, 0U);

    start_driver("brenmoth");
    const Client editor(ClientWindow::Obedient);
    const Client daemon(ClientWindow::Hidden);
    EXPECT_EQ(quords_GetClientProcess(nullptr, &size), QUORDS_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 288U);

    // Wine's own performance data has no processes in it.
    ASSERT_EQ(outcome_of(quords_GetClientProcess(records.data(), &size)), kSuccess);
    EXPECT_STREQ(records[0].name, "<could not determine name>");

    const PerformanceData names({{daemon.id(), L"daemon"}, {editor.id(), L"editor"}});
    size = sizeof(records);
    ASSERT_EQ(outcome_of(quords_GetClientProcess(records.data(), &size)), kSuccess);
    ASSERT_EQ(size, 288U);
    EXPECT_EQ(+records[0].process_id, editor.id());
    EXPECT_STREQ(records[0].name, "editor");
    EXPECT_EQ(+records[1].process_id, daemon.id());
    EXPECT_STREQ(records[1].name, "daemon");

    // Only whole records count.
    const uint32_t one_and_a_bit = 287;
    EXPECT_EQ(quords_KillClientProcess(records.data(), &one_and_a_bit), QUORDS_STATUS_SUCCESS);
    EXPECT_EQ(editor.exit_code(), kClosedByRequest);
    EXPECT_EQ(daemon.exit_code(), STILL_ACTIVE);
    {
        const REPLACED(OpenProcess) denied{failing(nullptr, ERROR_ACCESS_DENIED)};
        EXPECT_EQ(quords_KillClientProcess(records.data(), &size), QUORDS_STATUS_FAILURE);
    }
    {
        const FakeWindows old_windows(kWindowsMe);
        EXPECT_EQ(outcome_of(quords_KillClientProcess(records.data(), &size)),
                  failure(QUORDS_ERROR_UNSUPPORTED_OS));
    }
    EXPECT_EQ(quords_KillClientProcess(records.data(), &size), QUORDS_STATUS_SUCCESS);
    EXPECT_EQ(daemon.exit_code(), kTerminated);
    EXPECT_EQ(quords_GetClientProcess(nullptr, &size), QUORDS_STATUS_SUCCESS);
    EXPECT_EQ(size, 0U);

    unload_dll();
    EXPECT_EQ(GetModuleHandleA(kDllName), nullptr);
}

TEST_F(Clients, BlockInstallAndUninstallUntilTheFlagEndsThem) {
    start_driver("brenmoth");
    for (const auto action : {install, uninstall}) {
        SCOPED_TRACE(action == install ? "install" : "uninstall");
        const Client visible(ClientWindow::Obedient);
        const Client hidden(ClientWindow::Hidden);
        PerformanceData names({{hidden.id(), std::wstring(250, L'n')}});
        EXPECT_EQ(action(0), failure(QUORDS_ERROR_FILES_IN_USE));
        names.failure = ERROR_ACCESS_DENIED;
        EXPECT_EQ(action(0), failure(QUORDS_ERROR_FILES_IN_USE));
        {
            // The driver counts its clients, and then fails to say who they are.
            const REPLACED(DeviceIoControl) faltering{
                [asked = 0](HANDLE device, DWORD code, auto... rest) mutable {
                    return code == kClientListRequest && ++asked > 1
                               ? FALSE
                               : DeviceIoControl(device, code, rest...);
                }};
            EXPECT_EQ(action(0), failure(QUORDS_ERROR_CLIENT_LIST));
        }
        EXPECT_EQ(visible.exit_code(), STILL_ACTIVE);
        EXPECT_EQ(service_state("brenmoth"), SERVICE_RUNNING);

        ASSERT_EQ(action(QUORDS_FLAG_END_CLIENTS), kSuccess);
        EXPECT_EQ(visible.exit_code(), kClosedByRequest);
        EXPECT_EQ(hidden.exit_code(), kTerminated);
        expect_services(action == install ? SERVICE_RUNNING : kNoService);
    }
}

TEST_F(Clients, WindowThatMayStillAnswerKeepsTheDllLoaded) {
    const Client frozen(ClientWindow::Frozen);
    const REPLACED(TerminateProcess) ignored{returning(TRUE)};
    const REPLACED(WaitForSingleObject) impatient{
        [](HANDLE object, DWORD) { return WaitForSingleObject(object, 0); }};
    const quords_process record{.process_id = frozen.id()};
    const uint32_t size = sizeof(record);
    EXPECT_EQ(quords_KillClientProcess(&record, &size), QUORDS_STATUS_FAILURE);
    unload_dll();
    EXPECT_NE(GetModuleHandleA(kDllName), nullptr);
}

}  // namespace
}  // namespace test
