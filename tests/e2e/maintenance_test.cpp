#include <winsock2.h>

#include <shlobj.h>

#include <cstring>
#include <set>
#include <span>

#include "tests/e2e/fixture.h"
#include "tests/support/clients.h"
#include "tests/support/restart_manager.h"

namespace test {
namespace {

using Maintenance = EndToEnd;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr char kUntouched = 0x55;
constexpr char kThreeObjects[] = R"({"pid":"12"},{"pid":"30"},{"pid":"41"})";

struct SessionsAnswer {
    uint32_t status = 0;
    uint64_t size;
    std::string bytes;
};

SessionsAnswer get_sessions(std::size_t room) {
    SessionsAnswer answer{.size = room, .bytes = std::string(room, kUntouched)};
    answer.status = quords_GetRazSessions(answer.bytes.data(), &answer.size);
    return answer;
}

// A count or an id below 256, or a text, padded to its field.
std::string field(std::string bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST_F(Maintenance, SessionsComeFromTheLicenceManagerOnBothRoads) {
    ASSERT_EQ(install(), kSuccess);
    settle_stand_ins();
    for (const char* variable : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        SetEnvironmentVariableA(variable, "http://127.0.0.1:9");
    }

    const std::string first = field("\x0C", 4) + "twenty-five-characte" + field("ann", 10);
    const std::string second = field("\x1E", 4) + field("pc", 20) + "ten-bytes!";
    const std::string expected = field("\x02", 4) + first + second;
    // Long enough to arrive in many pieces.
    const std::string head = "<html>" + std::string(100'000, ' ');
    for (const char* objects : {
             R"({"pid":"12","mch":"twenty-five-characters...","cli":"ann"},
                {"cli":"ten-bytes!","mch":"pc","pid":"30"},{"pid":"41"})",
             R"({pid:"12",mch:"twenty-five-characters...",cli:"ann"}<br>
                {cli:"ten-bytes!",mch:"pc",pid:"30"}{pid:"41"})"}) {
        SCOPED_TRACE(objects);
        licence_manager.set_sessions_page(head + objects + "</html>");
        const SessionsAnswer short_answer = get_sessions(60);
        EXPECT_EQ(short_answer.status, QUORDS_STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(short_answer.size, 72U);
        const SessionsAnswer answer = get_sessions(100);
        EXPECT_EQ(answer.status, QUORDS_STATUS_SUCCESS);
        EXPECT_EQ(answer.size, 100U);
        EXPECT_EQ(answer.bytes, field(expected, 100));
    }

    for (const char* page : {R"({"pid":"1"})", "{ and no object"}) {
        licence_manager.set_sessions_page(page);
        const SessionsAnswer answer = get_sessions(40);
        EXPECT_EQ(answer.status, QUORDS_STATUS_SUCCESS) << page;
        EXPECT_THAT(answer.bytes, Each(0)) << page;
    }
}

TEST_F(Maintenance, SessionsThatCannotBeHadLeaveTheSizeAlone) {
    const SessionsAnswer not_installed = get_sessions(100);
    EXPECT_EQ(not_installed.status, QUORDS_STATUS_SUCCESS);
    EXPECT_THAT(not_installed.bytes, Each(kUntouched));

    const auto expect_failure = [](const char* why) {
        const SessionsAnswer answer = get_sessions(100);
        EXPECT_EQ(outcome_of(answer.status), (Outcome{QUORDS_STATUS_BUFFER_TOO_SMALL, 0})) << why;
        EXPECT_EQ(answer.size, 100U) << why;
        EXPECT_THAT(answer.bytes, Each(0)) << why;
    };
    set_string(kInstallerKey, "Version", "7.103");
    expect_failure("nobody listens");

    licence_manager.start();
    for (const char* page : {"", "<html></html>", "{pid:12}{pid:30}"}) {
        licence_manager.set_sessions_page(page);
        expect_failure(page);
    }

    licence_manager.set_sessions_page(kThreeObjects + std::string(100'000, ' '));
    ASSERT_EQ(get_sessions(100).status, QUORDS_STATUS_SUCCESS);
    int received = 0;
    const REPLACED(recv) hang_up{[&](SOCKET socket, char* data, int size, int flags) {
        const int count = received < 1000 ? recv(socket, data, size, flags) : 0;
        received += std::max(count, 0);
        return count;
    }};
    expect_failure("the page breaks off");
}

TEST_F(Maintenance, SessionsSurviveEachFailedAllocationAndLeakNothing) {
    set_string(kInstallerKey, "Version", "7.103");
    licence_manager.set_sessions_page(kThreeObjects);
    licence_manager.start();
    const SessionsAnswer expected = get_sessions(72);
    ASSERT_EQ(expected.status, QUORDS_STATUS_SUCCESS);

    int until_failure = 0;
    std::set<void*> blocks;
    const REPLACED(HeapAlloc) allocate{[&](HANDLE heap, DWORD flags, SIZE_T size) -> void* {
        return --until_failure == 0 ? nullptr : *blocks.insert(HeapAlloc(heap, flags, size)).first;
    }};
    const REPLACED(HeapReAlloc) resize{
        [&](HANDLE heap, DWORD flags, void* block, SIZE_T size) -> void* {
            if (--until_failure == 0) {
                return nullptr;
            }
            blocks.erase(block);
            return *blocks.insert(HeapReAlloc(heap, flags, block, size)).first;
        }};
    const REPLACED(HeapFree) release{[&](HANDLE heap, DWORD flags, void* block) {
        blocks.erase(block);
        return HeapFree(heap, flags, block);
    }};

    int failures = 0;
    for (int nth = 1; until_failure <= 0; ++nth) {
        until_failure = nth;
        const SessionsAnswer answer = get_sessions(72);
        if (answer.status == QUORDS_STATUS_SUCCESS) {
            EXPECT_EQ(answer.bytes, expected.bytes) << nth;
        } else {
            EXPECT_EQ(answer.status, QUORDS_STATUS_BUFFER_TOO_SMALL) << nth;
            ++failures;
        }
        ASSERT_THAT(blocks, testing::IsEmpty()) << nth;
    }
    // Only when the libraries allocate from the process heap are there this many.
    EXPECT_GT(failures, 30);
}

// What the stand-in driver was last given.
uint32_t running_timeout() {
    std::array<uint32_t, 66> key_information{1};
    ask_driver(wait_for_key(), 0x9C412638, key_information.data(), sizeof(key_information));
    return key_information[2];
}

TEST_F(Maintenance, UsbTimeoutIsStoredAndHandedToTheDriver) {
    const auto stored = [] {
        return get_dword("System\\CurrentControlSet\\Services\\cvwusb", "TimeOut");
    };
    EXPECT_EQ(outcome_of(quords_SetUsbTimeout(0, 1000)), kSuccess);
    EXPECT_EQ(stored(), 1000U);
    EXPECT_THAT(setup_log(), HasSubstr("Registry call returned = 0\n"));

    plug_in_key();
    start_key_driver();
    EXPECT_EQ(outcome_of(quords_SetUsbTimeout(0, 2000)), kSuccess);
    EXPECT_EQ(stored(), 2000U);
    EXPECT_EQ(running_timeout(), 2000U);

    EXPECT_EQ(outcome_of(quords_SetUsbTimeout(-1, 3000)), kSuccess);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(running_timeout(), 3000U);
    {
        const PlainUser user;
        EXPECT_EQ(outcome_of(quords_SetUsbTimeout(0, 4000)),
                  failure(QUORDS_ERROR_NOT_ADMINISTRATOR));
    }
    {
        const REPLACED(RegSetValueExA) denied{returning(ERROR_ACCESS_DENIED)};
        EXPECT_EQ(outcome_of(quords_SetUsbTimeout(0, 5000)), failure(QUORDS_ERROR_REGISTRY));
    }
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(running_timeout(), 3000U);

    const REPLACED(DeviceIoControl) refused{failing(FALSE, ERROR_INVALID_FUNCTION)};
    EXPECT_EQ(outcome_of(quords_SetUsbTimeout(0, 6000)), failure(QUORDS_ERROR_REPLUG_KEY));
    EXPECT_EQ(stored(), 6000U);
}

TEST_F(Maintenance, LockingProcessesOfBothPlacesAreListed) {
    RestartManager manager;
    uint32_t size = 0;
    EXPECT_EQ(outcome_of(quords_GetLockingProcessList(nullptr, &size)), kSuccess);

    const std::array<Client, 4> holders;
    const std::wstring too_long(128, L'n');
    manager.hold(kLicenceManagerPath, holders[0].id(), RmService, too_long, L"quorlms");
    manager.hold(L"C:\\Windows\\System32\\quorlms.exe", holders[1].id(), RmMainWindow,
                 too_long.substr(1), L"unused");
    manager.hold(kLicenceManagerPath, holders[2].id(), RmCritical, L"", L"unused");
    manager.hold(L"C:\\other.exe", holders[3].id());

    std::array<quords_process, 4> records{};
    std::memset(records.data(), kUntouched, sizeof(records));
    size = 200;
    EXPECT_EQ(quords_GetLockingProcessList(records.data(), &size), QUORDS_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 3 * 144U);

    size = sizeof(records);
    ASSERT_EQ(outcome_of(quords_GetLockingProcessList(records.data(), &size)), kSuccess);
    EXPECT_EQ(size, sizeof(records));
    const auto fields = [&](std::size_t i) {
        return std::tuple(+records[i].application_type, +records[i].process_id,
                          std::string(records[i].name));
    };
    EXPECT_EQ(fields(0), std::tuple(3U, holders[0].id(), "quorlms"));
    EXPECT_EQ(fields(1), std::tuple(1U, holders[1].id(), std::string(127, 'n')));
    EXPECT_EQ(fields(2), std::tuple(1000U, holders[2].id(), ""));
    EXPECT_THAT(std::span(records[0].name).subspan(sizeof("quorlms")), Each(kUntouched));
    EXPECT_THAT(records[3].name, Each(kUntouched));
    {
        write_file(installed_file("quorlms.exe"), "program");
        const kvl::Handle own = lock_file(installed_file("quorlms.exe"));
        ASSERT_EQ(outcome_of(quords_GetLockingProcessList(records.data(), &size)), kSuccess);
        EXPECT_EQ(fields(3), std::tuple(5U, GetCurrentProcessId(), "e2e_tests.exe"));
    }

    const auto list = [&] {
        return outcome_of(quords_GetLockingProcessList(records.data(), &size));
    };
    {
        const REPLACED(RmStartSession) refused{returning(DWORD{ERROR_OUTOFMEMORY})};
        EXPECT_EQ(list(), failure(QUORDS_ERROR_NONE));
    }
    {
        const REPLACED(RmRegisterResources) refused{returning(DWORD{ERROR_SEM_TIMEOUT})};
        EXPECT_EQ(list(), failure(QUORDS_ERROR_NONE));
    }
    {
        const REPLACED(RmGetList) refused{returning(DWORD{ERROR_WRITE_FAULT})};
        EXPECT_EQ(list(), failure(QUORDS_ERROR_NONE));
    }
    const auto ids = [&] {
        std::memset(records.data(), kUntouched, sizeof(records));
        EXPECT_EQ(quords_GetLockingProcessList(records.data(), &size), QUORDS_STATUS_SUCCESS);
        std::vector<uint32_t> listed;
        for (const quords_process& record : records) {
            if (record.application_type != 0x55555555) {
                listed.push_back(record.process_id);
            }
        }
        return listed;
    };
    {
        const REPLACED(SHGetFolderPathA) no_common_folder{returning(E_FAIL)};
        EXPECT_THAT(ids(), ElementsAre(holders[1].id()));
        const REPLACED(GetSystemDirectoryA) no_system_folder{returning(UINT{0})};
        EXPECT_EQ(list(), failure(QUORDS_ERROR_FILE_PROCESSING));
        EXPECT_THAT(last_message(), HasSubstr("OPEN file quorlms.exe processing error."));
    }
    {
        const REPLACED(GetSystemDirectoryA) no_system_folder{returning(UINT{0})};
        EXPECT_THAT(ids(), ElementsAre(holders[0].id(), holders[2].id()));
    }
    EXPECT_EQ(manager.open_sessions(), 0U);

    for (const char* missing : {"rstrtmgr.dll", "RmGetList"}) {
        SCOPED_TRACE(missing);
        load_dll(built_package("sample"));
        const Missing before_vista(missing);
        EXPECT_EQ(list(), failure(QUORDS_ERROR_NONE));
    }
}

}  // namespace
}  // namespace test
