#include "drivers/clients/termination.h"

#include <gmock/gmock.h>

#include "drivers/clients/client_processes.h"
#include "tests/support/clients.h"

namespace quords {
namespace {

using test::Client;
using test::ClientWindow;

constexpr DWORD kTerminated = 255;
constexpr DWORD kNoSuchProcess = 0xFFFF0;

int kill(std::initializer_list<DWORD> ids) {
    std::vector<quords_process> records;
    for (const DWORD id : ids) {
        records.push_back({.process_id = id});
    }
    return Cvw_KillClientProcesses(records);
}

// Makes each wait for a process, or each step of the wait for a window, run out at once.
auto impatient(DWORD for_limit, DWORD& skipped) {
    return [for_limit, &skipped](HANDLE object, DWORD limit) {
        skipped += limit == for_limit ? limit : 0;
        return WaitForSingleObject(object, limit == for_limit ? 0 : limit);
    };
}

TEST(Termination, AsksVisibleWindowsFirstAndEndsOnlyTheListedProcesses) {
    const Client obedient(ClientWindow::Obedient);
    const Client stubborn(ClientWindow::Stubborn);
    const Client hidden(ClientWindow::Hidden);
    const Client bystander(ClientWindow::Obedient);

    EXPECT_EQ(kill({0, obedient.id(), kNoSuchProcess, stubborn.id(), hidden.id()}), 0);
    EXPECT_EQ(obedient.exit_code(), test::kClosedByRequest);
    EXPECT_EQ(stubborn.exit_code(), kTerminated);
    EXPECT_EQ(hidden.exit_code(), kTerminated);
    EXPECT_EQ(bystander.exit_code(), STILL_ACTIVE);

    // Their handles are still open here, which does not make them alive.
    EXPECT_EQ(kill({obedient.id(), hidden.id()}), 0);

    const Client frozen(ClientWindow::Frozen);
    DWORD waited = 0;
    const REPLACED(WaitForSingleObject) wait{impatient(100, waited)};
    EXPECT_EQ(kill({frozen.id()}), 0);
    EXPECT_EQ(frozen.exit_code(), kTerminated);
    EXPECT_EQ(waited, 5000U);
}

// The second of the list ends while the first is ended, and a new process takes its id.
TEST(Termination, AProcessThatTakesTheIdOfOneThatEndedMeanwhileIsLeftAlone) {
    const Client first;
    const Client second;
    const Client newcomer;
    bool id_taken = false;
    const REPLACED(OpenProcess) open{[&](DWORD access, BOOL inherit, DWORD id) {
        return OpenProcess(access, inherit, id_taken && id == second.id() ? newcomer.id() : id);
    }};
    // The first call ends the first of the list.
    bool first_ended = false;
    const REPLACED(TerminateProcess) terminate{[&](HANDLE process, UINT code) {
        const BOOL ended = TerminateProcess(process, code);
        if (!std::exchange(first_ended, true)) {
            const kvl::Handle ending(
                OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, second.id()));
            TerminateProcess(ending.get(), 1);
            WaitForSingleObject(ending.get(), INFINITE);
            id_taken = true;
        }
        return ended;
    }};
    EXPECT_EQ(kill({first.id(), second.id()}), 0);
    EXPECT_EQ(first.exit_code(), kTerminated);
    EXPECT_EQ(second.exit_code(), 1U);
    EXPECT_EQ(newcomer.exit_code(), STILL_ACTIVE);
}

// What a refused open leaves to do. A process that may not be terminated is still asked to close.
// One that may not be opened at all is not even asked, since without a handle its id may name
// another process by now. Only an id that names no process counts as ended.
TEST(Termination, DoesWhatTheOpenProcessAllows) {
    const struct {
        const char* refusal;
        DWORD refused_access;
        DWORD error;
        int result;
        DWORD exit_code;
    } cases[] = {
        {"terminate denied", PROCESS_TERMINATE, ERROR_ACCESS_DENIED, 0, test::kClosedByRequest},
        {"all denied", PROCESS_ALL_ACCESS, ERROR_ACCESS_DENIED, -1, STILL_ACTIVE},
        {"no memory", PROCESS_ALL_ACCESS, ERROR_NOT_ENOUGH_MEMORY, -1, STILL_ACTIVE},
    };
    for (const auto& [refusal, refused_access, error, result, exit_code] : cases) {
        SCOPED_TRACE(refusal);
        const Client client(ClientWindow::Obedient);
        const REPLACED(OpenProcess) open{[&](DWORD access, BOOL inherit, DWORD id) -> HANDLE {
            if (id == client.id() && (access & refused_access) != 0) {
                SetLastError(error);
                return nullptr;
            }
            return OpenProcess(access, inherit, id);
        }};
        EXPECT_EQ(kill({client.id()}), result);
        EXPECT_EQ(client.exit_code(), exit_code);
    }
}

TEST(Termination, ReportsAProcessThatStaysAndGoesOnWithTheRest) {
    const Client survivor;
    for (const DWORD denied : {DWORD{PROCESS_TERMINATE}, DWORD{PROCESS_ALL_ACCESS}}) {
        const Client next;
        const REPLACED(OpenProcess) open{[&](DWORD access, BOOL inherit, DWORD id) -> HANDLE {
            if (id == survivor.id() && (access & denied) != 0) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            return OpenProcess(access, inherit, id);
        }};
        const REPLACED(WaitForSingleObject) wait{[&](HANDLE object, DWORD limit) {
            return WaitForSingleObject(object, GetProcessId(object) == survivor.id() ? 0 : limit);
        }};
        EXPECT_EQ(kill({survivor.id(), next.id()}), -1);
        EXPECT_EQ(next.exit_code(), kTerminated);
    }
    {
        DWORD waited = 0;
        const REPLACED(WaitForSingleObject) wait{impatient(5000, waited)};
        const REPLACED(TerminateProcess) stuck_in_a_driver{test::returning(TRUE)};
        static std::pair<std::uint32_t, std::uint32_t> reported;
        const std::uint32_t id = survivor.id();
        Cvw_TerminateProcesses({&id, 1}, [](auto code, auto who) { reported = {code, who}; });
        EXPECT_THAT(reported, testing::Pair(0x2010007, id));
        EXPECT_EQ(waited, 5000U);
        Cvw_TerminateProcesses({&id, 1}, nullptr);
    }
    EXPECT_EQ(survivor.exit_code(), STILL_ACTIVE);
    EXPECT_EQ(kill({survivor.id()}), 0);
}

}  // namespace
}  // namespace quords
