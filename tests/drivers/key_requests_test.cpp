#include "drivers/keys/key_requests.h"

#include "drivers/keys/device_table.h"
#include "drivers/keys/key_list.h"
#include "tests/drivers/fake_drivers.h"
#include "tests/drivers/pnp_machine.h"

namespace quords {
namespace {

using namespace test;
using namespace std::string_literals;
using Reply = std::optional<std::string>;

constexpr DWORD kStatusCode = 0x9C41260C;
constexpr DWORD kCommandCode = 0x9C412638;

class KeyRequests : public testing::Test {
protected:
    // A key whose replies to commands consist of this byte.
    FakeDevice& plug_in(char filler) {
        const std::string path = "key " + std::to_string(machine.devices.size());
        drivers.devices[path] = [this, filler](const FakeDrivers::Request& request) -> Reply {
            requests.push_back(request);
            on_request();
            if (request.code == refused_code) {
                return std::nullopt;
            }
            return request.code == kStatusCode ? "......\x34\x12...."s
                                               : std::string(request.output_size, filler);
        };
        return machine.add({.driver = "oem0.inf",
                            .interfaces = {kKeyInterfaces[0], kKeyInterfaces[4]},
                            .path = path});
    }

    PnpMachine machine;
    FakeDrivers drivers;
    std::vector<FakeDrivers::Request> requests;
    std::function<void()> on_request = [] {};
    DWORD refused_code = 0;
};

std::string bytes_of(const UsbKeyRecord& record) {
    return {reinterpret_cast<const char*>(&record), sizeof(record)};
}

TEST_F(KeyRequests, TheListHasARecordForEachKeyUnderItsSlot) {
    EXPECT_FALSE(Cvw_GetUsbKeyList());
    plug_in('\x81');
    FakeDevice& middle = plug_in('m');
    plug_in('z');
    ASSERT_TRUE(Cvw_GetUsbKeyList());
    EXPECT_EQ(requests[0].input, "\x01"s + std::string(263, '\0'));
    EXPECT_EQ(requests[0].sharing, 0U);
    EXPECT_EQ(requests[1].input, std::string(12, '\0'));

    middle.present = false;
    const UniqueKeyList list = Cvw_GetUsbKeyList();
    ASSERT_TRUE(list);
    const auto keys = list.get()->records();
    ASSERT_EQ(keys.size(), 2U);
    EXPECT_EQ(bytes_of(keys[0]), "\x00\x81\x81\x34\x12"s + std::string(256, '\x81'));
    EXPECT_EQ(bytes_of(keys[1]), "\x02zz\x34\x12"s + std::string(256, 'z'));
    EXPECT_TRUE(keys[0].is_initialized());
    EXPECT_FALSE(keys[1].is_initialized());

    refused_code = kStatusCode;
    const UniqueKeyList without_status = Cvw_GetUsbKeyList();
    ASSERT_TRUE(without_status);
    EXPECT_EQ(bytes_of(without_status.get()->records()[1]), '\x02' + std::string(260, 'z'));
}

TEST_F(KeyRequests, ThereIsNoListUnlessEveryKeyIsInIt) {
    plug_in('a');
    FakeDevice& second = plug_in('b');

    refused_code = kCommandCode;
    EXPECT_FALSE(Cvw_GetUsbKeyList());
    refused_code = 0;

    on_request = [&] { second.present = false; };
    EXPECT_FALSE(Cvw_GetUsbKeyList());
    on_request = [] {};
    second.present = true;

    while (machine.devices.size() < 256) {
        plug_in('c');
    }
    EXPECT_TRUE(Cvw_GetUsbKeyList());
    plug_in('d');
    EXPECT_FALSE(Cvw_GetUsbKeyList()) << "a record cannot name slot 256";
}

TEST_F(KeyRequests, TheTimeoutGoesToTheFirstKey) {
    EXPECT_EQ(Cvw_SetUsbTimeout(5000), KeyResult::NoDevice);
    EXPECT_THAT(machine.log(), testing::HasSubstr("failed to opne USB driver\n"));

    plug_in('a');
    EXPECT_EQ(Cvw_SetUsbTimeout(0x12345678), KeyResult::Success);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_THAT(requests[0], testing::FieldsAre(0x9C41265C, "\x78\x56\x34\x12", 0U, 3U));

    refused_code = 0x9C41265C;
    EXPECT_EQ(Cvw_SetUsbTimeout(5000), KeyResult::CallFailed);
    drivers.devices.clear();
    EXPECT_EQ(Cvw_SetUsbTimeout(5000), KeyResult::NoDevice);
}

TEST_F(KeyRequests, SlotNumbersCountFromOne) {
    plug_in('a');
    const FakeDevice& second = plug_in('b');
    std::vector<std::string> opened;
    REPLACED(CreateFileA) watch{[&](const char* path, auto... rest) {
        opened.emplace_back(path);
        return CreateFileA(path, rest...);
    }};

    EXPECT_EQ(Cvw_SendKeyCommandZero(0x0700), KeyResult::NoDevice);
    EXPECT_EQ(Cvw_SendKeyCommandZero(0x0703), KeyResult::NoDevice);
    EXPECT_EQ(Cvw_SendKeyCommandZero(0x0702), KeyResult::Success);

    EXPECT_THAT(opened, testing::ElementsAre(second.path));
    EXPECT_THAT(requests,
                testing::ElementsAre(testing::FieldsAre(kCommandCode, "\0\0\x02\x07\0"s, 5U, 0U)));
}

TEST_F(KeyRequests, AnExchangeStaysWithinItsBuffers) {
    plug_in('r');
    std::string reply;
    const auto exchange = [&](const std::string& request, std::size_t room) {
        reply.assign(room, '-');
        return Cvw_KeyExchange(std::as_bytes(std::span(request)),
                               std::as_writable_bytes(std::span(reply)));
    };
    const std::string short_reply = "ab\x01\x02\x00\x03\x00hxyz"s;
    const std::string long_reply = "ab\x01\x14\x00\x00\x00h"s;

    EXPECT_EQ(exchange(short_reply + "not sent", 5), KeyResult::Success);
    EXPECT_EQ(requests.back().input, "\x02\x00"s + short_reply + '\0');
    EXPECT_EQ(reply, "rrr--");
    EXPECT_EQ(exchange(long_reply, 21), KeyResult::Success);
    EXPECT_EQ(requests.back().output_size, 24U);

    EXPECT_EQ(exchange(long_reply, 20), KeyResult::CallFailed);
    EXPECT_EQ(exchange(short_reply.substr(0, 10), 5), KeyResult::CallFailed);
    EXPECT_EQ(exchange("ab\x01", 5), KeyResult::CallFailed);
    EXPECT_EQ(exchange(std::string(8, '\0'), 5), KeyResult::NoDevice);
    EXPECT_EQ(requests.size(), 2U);
}

}  // namespace
}  // namespace quords
