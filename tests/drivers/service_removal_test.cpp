#include "drivers/services/service_removal.h"

#include <gmock/gmock.h>

#include <functional>

#include "tests/drivers/service_fixture.h"
#include "tests/support/fake_processes.h"
#include "tests/support/fake_services.h"
#include "tests/support/registry.h"
#include "tests/support/virtual_clock.h"

namespace quords {
namespace {

using test::failing;
using testing::HasSubstr;

TEST(ServiceRemoval, DeletesAServiceThatStaysUpOnlyIfItTookTheRequest) {
    const struct {
        const char* name;
        test::FakeService service;
        std::vector<std::string> requests;
        Error error;
        bool reboot;
        DWORD waited;
    } cases[] = {
        {"stopped", {}, {"delete x"}},
        {"running", {.state = SERVICE_RUNNING}, {"stop x", "delete x"}},
        {"paused", {.state = SERVICE_PAUSED}, {"delete x"}, Error::CannotStopService, true},
        {"stuck",
         {.state = SERVICE_RUNNING, .after_stop = SERVICE_STOP_PENDING},
         {"stop x", "delete x"},
         Error::CannotStopService,
         true,
         30000},
        {"deaf",
         {.state = SERVICE_RUNNING, .accepted_controls = 0},
         {"stop x"},
         Error::CannotStopService},
        // Marked for deletion by someone else, it goes as if this call had marked it.
        {"deleted before", {.deleted = true}, {"delete x"}},
        {"deleted before and stuck",
         {.state = SERVICE_RUNNING, .after_stop = SERVICE_STOP_PENDING, .deleted = true},
         {"stop x", "delete x"},
         Error::CannotStopService,
         true,
         30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeServices services;
        test::VirtualClock clock;
        services.add("x", c.service);
        process_flags = {};
        qzks_ClearLastError();

        ServiceLeft left = ServiceLeft::NeededByARunningService;
        EXPECT_EQ(UnInstallService("x", left) == Status::Success, c.error == Error::None);
        // Only a service that refused the stop control is left as it was.
        const bool stays = c.error == Error::CannotStopService && !c.reboot;
        EXPECT_EQ(left, stays ? ServiceLeft::Registered : ServiceLeft::Nothing);
        EXPECT_EQ(last_error().code, c.error);
        EXPECT_EQ(services.requests, c.requests);
        EXPECT_EQ(process_flags.reboot_needed, c.reboot);
        EXPECT_EQ(clock.skipped(), c.waited);
    }
}

// Another caller's stop, from a call that died midway too, can reach the service between the look
// at it and this request, which Windows then refuses. The service stops all the same, and goes.
TEST(ServiceRemoval, DeletesAServiceThatAnotherStopOvertook) {
    for (const DWORD overtaken : {SERVICE_STOPPED, SERVICE_STOP_PENDING}) {
        SCOPED_TRACE(overtaken);
        test::FakeServices services;
        const test::VirtualClock clock{[&] { services["x"].state = SERVICE_STOPPED; }};
        services.add("x", {.state = SERVICE_RUNNING});
        const REPLACED(ControlService) earlier{
            [&](SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
                services["x"].state = overtaken;
                return ControlService(service, control, status);
            }};
        process_flags = {};
        qzks_ClearLastError();
        ServiceLeft left = ServiceLeft::Registered;

        EXPECT_EQ(UnInstallService("x", left), Status::Success);
        EXPECT_EQ(left, ServiceLeft::Nothing);
        EXPECT_EQ(last_error().code, Error::None);
        EXPECT_EQ(services.requests, (std::vector<std::string>{"stop x", "delete x"}));
        EXPECT_FALSE(process_flags.reboot_needed);
    }
}

// Windows lists the services that need one in a buffer that the caller sizes by a first call, and
// the list may grow before the next. Services of ours among them are no obstacle.
TEST(ServiceRemoval, FindsAnotherServiceThatCameToNeedOursBetweenTwoLooks) {
    test::FakeServices services;
    services.add("ours", {.state = SERVICE_RUNNING});
    services.add("helper", {.state = SERVICE_RUNNING, .dependencies = {"OURS"}});
    services.add("idle", {.dependencies = {"ours"}});
    int looks = 0;
    const REPLACED(EnumDependentServicesA) growing{[&](auto... arguments) {
        if (++looks == 2) {
            services.add("late", {.state = SERVICE_START_PENDING, .dependencies = {"helper"}});
        }
        return EnumDependentServicesA(arguments...);
    }};
    const std::vector<std::string> ours{"Ours", "Helper"};

    EXPECT_EQ(running_foreign_dependent("ours", ours), "late");
    EXPECT_EQ(looks, 3);
    services["late"].state = SERVICE_STOPPED;
    EXPECT_EQ(running_foreign_dependent("ours", ours), "");
    EXPECT_EQ(running_foreign_dependent("absent", ours), "");
}

TEST(ServiceRemoval, AnAbsentServiceIsGoneButOneOutOfReachIsNot) {
    test::FakeServices services;
    open_verbose_log();
    EXPECT_EQ(UnInstallService("x"), Status::Success);
    EXPECT_EQ(last_error().code, Error::None);
    EXPECT_THAT(test::setup_log(), HasSubstr("UnInstallService x end status 0."));

    services.add("x");
    REPLACED(QueryServiceStatus) query{failing(FALSE, 23)};
    EXPECT_EQ(UnInstallService("x"), Status::Failure);
    expect_error(Error::CannotQueryService, "x. Windows Error 23.");
    REPLACED(OpenServiceA) open{failing(nullptr, 5)};
    EXPECT_EQ(UnInstallService("x"), Status::Failure);
    expect_error(Error::CannotOpenService, "x. Windows Error 5.");
    EXPECT_TRUE(services.has("x"));
}

// Without the functions to look at it, a service may well be there still.
TEST(ServiceRemoval, AServiceThatCannotBeReachedCountsAsRegistered) {
    const auto remove_vantry = [](ServiceLeft& left) {
        return qzks_UninstallVantry({.service_name = "cvwvantry"}, left);
    };
    const auto remove_service = [](ServiceLeft& left) {
        return UnInstallService("cvwvantry", left);
    };
    const struct {
        const char* library;
        std::function<Status(ServiceLeft&)> remove;
    } cases[] = {
        {"setupapi.dll", remove_vantry},
        {"advapi32.dll", remove_vantry},
        {"advapi32.dll", remove_service},
    };
    test::FakeServices services;
    services.add("cvwvantry");
    for (const auto& [library, remove] : cases) {
        SCOPED_TRACE(library);
        const test::Missing lack(library);
        ServiceLeft left = ServiceLeft::Nothing;

        EXPECT_EQ(remove(left), Status::Failure);

        EXPECT_EQ(left, ServiceLeft::Registered);
        expect_error(Error::LoadLibraryFailed, library);
    }
    EXPECT_TRUE(services.has("cvwvantry"));
}

// It is not marked for deletion either: no restart would remove it.
TEST(ServiceRemoval, RemovesNoServiceThatARunningOneNeeds) {
    test::FakeServices services;
    services.add("x", {.state = SERVICE_RUNNING});
    services.add("user", {.state = SERVICE_RUNNING, .dependencies = {"x"}});
    process_flags = {};
    ServiceLeft left = ServiceLeft::Nothing;

    EXPECT_EQ(UnInstallService("x", left), Status::Failure);

    EXPECT_EQ(left, ServiceLeft::NeededByARunningService);
    EXPECT_EQ(last_error().windows_error, DWORD{ERROR_DEPENDENT_SERVICES_RUNNING});
    expect_error(Error::CannotStopService, "stop x service");
    EXPECT_EQ(services.requests, std::vector<std::string>{"stop x"});
    EXPECT_EQ(services["x"].state, SERVICE_RUNNING);
    EXPECT_FALSE(process_flags.reboot_needed);
}

TEST(ServiceRemoval, TakesAlongWhatBelongsToTheService) {
    test::FakeServices services;
    test::FakeProcesses processes;
    open_verbose_log();
    test::set_dword(kAutologger, "Status", 0);
    services.add("cvwvantry");
    services.add("quorlms");
    const UninstallLine vantry{.service_name = "cvwvantry"};

    EXPECT_EQ(qzks_CustomDriverUnload(vantry), Status::Success);
    EXPECT_FALSE(process_flags.reboot_needed) << "a stopped driver is not asked";
    {
        const test::Missing library("setupapi.dll");
        EXPECT_EQ(qzks_UninstallVantry(vantry), Status::Failure);
    }
    EXPECT_EQ(qzks_UninstallVantry(vantry), Status::Success);
    EXPECT_FALSE(services.has("cvwvantry"));
    EXPECT_THAT(test::setup_log(), HasSubstr("session was not running =1 "));
    EXPECT_EQ(test::get_dword(kAutologger, "Status"), 1);
    EXPECT_EQ(processes.starts.size(), 0);

    EXPECT_EQ(UnInstallService("quorlms"), Status::Success);
    EXPECT_THAT(processes.commands(),
                testing::ElementsAre(HasSubstr("delete rule"), HasSubstr("delete rule")));
}

}  // namespace
}  // namespace quords
