#include "drivers/clients/client_list.h"

#include <gmock/gmock.h>
#include <winperf.h>

#include <array>
#include <cstring>
#include <numeric>

#include "cvwcommon/diagnostics/last_error.h"
#include "drivers/clients/client_processes.h"
#include "drivers/clients/performance_data.h"
#include "tests/drivers/fake_drivers.h"
#include "tests/support/clients.h"
#include "tests/support/fake_windows.h"

namespace quords {
namespace {

using test::client_list_of;
using test::client_list_reply;
using Answer = std::optional<std::string>;  // Nothing is a refusal.

constexpr char kUnknown[] = "<could not determine name>";
constexpr std::uint32_t kRecord = 144;

class ClientList : public testing::Test {
protected:
    ClientList() {
        drivers.devices[test::kClientListDevice] = [this](const auto& request) {
            EXPECT_EQ(request.code, 0x9C4024C0);
            EXPECT_EQ(request.output_size, 256U);
            const Answer answer = answers.front();
            if (answers.size() > 1) {
                answers.erase(answers.begin());
            }
            return answer;
        };
    }

    // Lists into `records`, whose untouched bytes are 0x55.
    Status list(std::uint32_t room) {
        std::memset(records.data(), 0x55, sizeof(records));
        size = room;
        return get_client_processes(records.data(), size);
    }

    [[nodiscard]] bool is_written(std::size_t index) const {
        return records[index].application_type != 0x55555555;
    }

    // The driver gives these in turn, and stays with the last.
    std::vector<Answer> answers{client_list_of({1001, 1002})};
    test::FakeDrivers drivers;
    test::PerformanceData names{{{4, L"System"}, {1002, L"caf\u00E9"}}};
    std::array<quords_process, 32> records{};
    std::uint32_t size = 0;
};

TEST_F(ClientList, NamesTheOtherProcessesByTheTwoCallConvention) {
    size = 4000;
    EXPECT_EQ(get_client_processes(nullptr, size), Status::BufferTooSmall);
    EXPECT_EQ(size, 2 * kRecord);
    EXPECT_EQ(list(2 * kRecord - 1), Status::BufferTooSmall);
    EXPECT_FALSE(is_written(0));

    size = 0;
    EXPECT_EQ(Cvw_GetClientProcesses(nullptr, size), 0);
    EXPECT_EQ(size, 2 * kRecord);
    size = 200;
    EXPECT_EQ(Cvw_GetClientProcesses(records.data(), size), -1);
    EXPECT_TRUE(is_written(0));
    EXPECT_FALSE(is_written(1));

    ASSERT_EQ(list(sizeof(records)), Status::Success);
    EXPECT_EQ(size, 2 * kRecord);
    EXPECT_EQ(+records[0].application_type, 1U);
    EXPECT_EQ(+records[0].process_id, 1001U);
    EXPECT_STREQ(records[0].name, kUnknown);
    EXPECT_EQ(+records[1].process_id, 1002U);
    EXPECT_STREQ(records[1].name, "caf\xE9");
    EXPECT_THAT(records[1].reserved, testing::Each(0x55));
    EXPECT_FALSE(is_written(2));
}

TEST_F(ClientList, SurvivesEveryCountThatTheDriverGives) {
    std::vector<std::uint64_t> thirty(30);
    std::iota(thirty.begin(), thirty.end(), 5000);
    std::vector<std::uint64_t> with_caller = thirty;
    with_caller[14] = GetCurrentProcessId();
    const struct {
        const char* what;
        Answer answer;
        std::uint32_t clients;
        ClientError error = ClientError::None;
    } cases[] = {
        {"only the caller", client_list_of({}), 0},
        {"a count of 0", client_list_reply(0, {}), 0},
        {"too many, and the caller cut off", client_list_reply(31, thirty), 30},
        {"far too many", client_list_reply(0xFFFFFFFE, with_caller), 29},
        {"no answer", client_list_reply(0xFFFFFFFF, {7}), 0, ClientError::NoAnswer},
        {"a short answer", client_list_reply(1, {7}).substr(0, 3), 0, ClientError::NoAnswer},
        {"a refusal", std::nullopt, 0, ClientError::NoAnswer},
    };
    ClientError error{};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        answers = {each.answer};
        EXPECT_EQ(Cvw_GetClientProcessCount(error), each.clients);
        EXPECT_EQ(error, each.error);
        EXPECT_EQ(list(sizeof(records)), Status::Success);
        EXPECT_EQ(size, each.clients * kRecord);
        EXPECT_FALSE(is_written(each.clients));
    }

    answers = {client_list_of({1, 2})};
    std::array<ClientPid, 1> one;
    EXPECT_EQ(Cvw_GetClientPids(false, one, error), 0U);
    EXPECT_EQ(error, ClientError::NoRoom);
    drivers.devices.clear();
    EXPECT_EQ(Cvw_GetClientProcessCount(error), 0U);
    EXPECT_EQ(error, ClientError::DeviceNotOpen);
    EXPECT_EQ(list(sizeof(records)), Status::Success);
    EXPECT_EQ(size, 0U);
}

TEST_F(ClientList, ReportsOnlyWhatItWroteWhenTheClientsChange) {
    const Answer two = client_list_of({1, 2});
    answers = {two, two, two, client_list_of({2})};
    EXPECT_EQ(list(2 * kRecord), Status::Success);
    EXPECT_EQ(size, kRecord);
    EXPECT_FALSE(is_written(1));

    answers = {client_list_of({1}), two};
    EXPECT_EQ(list(0), Status::BufferTooSmall);
    EXPECT_EQ(size, 2 * kRecord);

    answers = {two, two, client_list_of({1, 2, 3})};
    EXPECT_EQ(list(2 * kRecord), Status::Failure);
    EXPECT_FALSE(is_written(2));

    qzks_ClearLastError();
    answers = {two, std::nullopt};
    EXPECT_EQ(list(sizeof(records)), Status::Failure);
    EXPECT_EQ(last_error().code, Error::ClientList);
    EXPECT_EQ(last_error().source, SourceGroup::QzkInst);
}

TEST_F(ClientList, IsNotStoppedByLongNamesOrByMissingPerformanceData) {
    names.processes = {{9, std::wstring(70'000, L'x')},
                       {1001, std::wstring(127, L'a')},
                       {1002, std::wstring(300, L'b')}};
    ASSERT_EQ(list(2 * kRecord), Status::Success);
    EXPECT_EQ(records[0].name, std::string(127, 'a'));
    EXPECT_EQ(records[1].name, std::string(127, 'b'));
    {
        const REPLACED(LocalAlloc) no_memory{test::returning(nullptr)};
        ASSERT_EQ(list(2 * kRecord), Status::Success);
        EXPECT_STREQ(records[1].name, kUnknown);
    }
    names.failure = ERROR_ACCESS_DENIED;
    ASSERT_EQ(list(2 * kRecord), Status::Success);
    EXPECT_EQ(size, 2 * kRecord);
    EXPECT_STREQ(records[1].name, kUnknown);
}

TEST_F(ClientList, ExistsOnlyOnTheNtFamily) {
    const test::Client client;
    const test::FakeWindows windows(test::kWindows98);
    size = sizeof(records);
    EXPECT_EQ(Cvw_GetClientProcesses(records.data(), size), -1);
    EXPECT_EQ(Cvw_GetClientProcessBytes(), 0U);
    EXPECT_EQ(QDDGetClientProcessSize(), 0xFFFFFFFF);
    EXPECT_EQ(list(sizeof(records)), Status::Failure);
    EXPECT_EQ(last_error().code, Error::UnsupportedOs);

    records[0].process_id = client.id();
    EXPECT_EQ(Cvw_KillClientProcesses(std::span(records).first(1)), 0);
    EXPECT_EQ(client.exit_code(), STILL_ACTIVE);
}

TEST(PerformanceData, NoFieldLeadsOutsideTheBlock) {
    const std::string sound = test::performance_block({{5, L"first"}, {7, L"second"}});
    constexpr std::size_t kDefinitions =
        sizeof(PERF_OBJECT_TYPE) + 2 * sizeof(PERF_COUNTER_DEFINITION);
    constexpr std::size_t kObject = sizeof(PERF_DATA_BLOCK) + kDefinitions;
    constexpr std::size_t kCounter = kObject + kDefinitions - sizeof(PERF_COUNTER_DEFINITION);

    // The block ends where its pages do, so a read past it crashes.
    auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(VirtualAlloc(pages, 0x1000, MEM_COMMIT, PAGE_READWRITE), nullptr);
    ClientPid client;
    const auto look_up = [&](std::string_view block) {
        const std::span copy(pages + 0x1000 - block.size(), block.size());
        block.copy(copy.data(), copy.size());
        client = {7, L"unnamed"};
        return name_from_performance_data(std::as_bytes(copy), {&client, 1});
    };
    const auto with_field = [&](std::size_t offset, DWORD value) {
        std::string block = sound;
        std::memcpy(&block[offset], &value, sizeof(value));
        return block;
    };

    EXPECT_EQ(look_up(sound), ClientError::None);
    EXPECT_EQ(client.name, L"second");

    const std::tuple<std::size_t, DWORD, ClientError> cases[] = {
        {0, 0, ClientError::NoPerformanceData},
        {offsetof(PERF_DATA_BLOCK, NumObjectTypes), 1, ClientError::NoProcessObject},
        {kObject + offsetof(PERF_OBJECT_TYPE, NumCounters), 1, ClientError::NoProcessIdCounter},
        {kCounter + offsetof(PERF_COUNTER_DEFINITION, CounterOffset), 0xFFFFFFFF,
         ClientError::NoProcessIdCounter},
        {kObject + offsetof(PERF_OBJECT_TYPE, NumInstances), 1, ClientError::None},
        {kObject + offsetof(PERF_OBJECT_TYPE, NumInstances), 0xFFFFFFFF, ClientError::None},
    };
    for (const auto& [offset, value, error] : cases) {
        EXPECT_EQ(look_up(with_field(offset, value)), error) << offset;
        EXPECT_EQ(client.name, L"unnamed") << offset;
    }

    for (std::size_t offset = 0; offset + sizeof(DWORD) <= sound.size(); ++offset) {
        EXPECT_NE(look_up(sound.substr(0, offset)), ClientError::None) << offset;
        for (const DWORD value : {0UL, 1UL, 0x800UL, 0x7FFFFFFFUL, 0xFFFFFFFCUL}) {
            look_up(with_field(offset, value));
            EXPECT_LE(client.name.size(), 7U) << offset;
        }
    }
}

}  // namespace
}  // namespace quords
