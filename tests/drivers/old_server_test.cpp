#include "drivers/services/old_server.h"

#include <gmock/gmock.h>

#include "tests/drivers/fake_drivers.h"
#include "tests/drivers/service_fixture.h"
#include "tests/support/clients.h"
#include "tests/support/fake_services.h"
#include "tests/support/virtual_clock.h"

namespace quords {
namespace {

using testing::ElementsAre;

class OldServer : public testing::Test {
protected:
    OldServer() {
        drivers.devices[test::kClientListDevice] = [this](auto&) {
            return test::client_list_of(clients);
        };
    }

    test::FakeServices services;
    test::FakeDrivers drivers;
    test::VirtualClock clock;
    std::vector<std::uint64_t> clients;
};

TEST_F(OldServer, IsStoppedAndStartedWhereItIsInstalled) {
    EXPECT_TRUE(qzks_StopOldServer());
    EXPECT_TRUE(qzks_StartOldServer());

    services.add("quor_svr", {.state = SERVICE_RUNNING});
    EXPECT_TRUE(qzks_StopOldServer());
    EXPECT_TRUE(qzks_StartOldServer());
    EXPECT_THAT(services.requests, ElementsAre("stop quor_svr", "start quor_svr"));
    EXPECT_EQ(clock.skipped(), 0) << "there were no clients to wait for";

    services["quor_svr"].state = SERVICE_PAUSED;
    EXPECT_FALSE(qzks_StopOldServer());
    expect_error(Error::CannotStopService, "quor_svr");
    EXPECT_FALSE(qzks_StartOldServer());
    expect_error(Error::CannotStartService, "quor_svr");
}

TEST_F(OldServer, OnlyItsOwnClientsAreWaitedFor) {
    constexpr DWORD kGone = 0x7FFFFFF0;
    const test::Client own;
    const test::Client other;
    clients = {kGone, other.id(), own.id()};
    const test::PerformanceData names(
        {{kGone, L"quor_cld"}, {other.id(), L"quor_cld2"}, {own.id(), L"quor_cld"}});
    services.add("quor_svr");

    for (const DWORD result : {DWORD{WAIT_OBJECT_0}, DWORD{WAIT_TIMEOUT}}) {
        std::vector<DWORD> awaited;
        REPLACED(WaitForSingleObject) wait{[&](HANDLE, DWORD milliseconds) {
            awaited.push_back(milliseconds);
            return result;
        }};
        EXPECT_EQ(qzks_StopOldServer(), result == WAIT_OBJECT_0);
        EXPECT_THAT(awaited, ElementsAre(10000));
    }
    EXPECT_THAT(clock.sleeps, ElementsAre(5000, 5000));
}

}  // namespace
}  // namespace quords
