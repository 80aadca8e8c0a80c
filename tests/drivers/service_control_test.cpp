#include "drivers/services/service_control.h"

#include <gmock/gmock.h>

#include <functional>
#include <optional>

#include "drivers/services/service_creation.h"
#include "drivers/services/service_restart.h"
#include "tests/drivers/service_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/virtual_clock.h"

namespace quords {
namespace {

using test::failing;
using test::FakeService;
using test::FakeServices;
using test::VirtualClock;
using testing::ElementsAre;
using testing::FieldsAre;
using Pauses = std::vector<DWORD>;

constexpr ServiceSettings kSettings{.name = "x",
                                    .display_name = "The X",
                                    .image_path = "x.sys",
                                    .type = SERVICE_KERNEL_DRIVER,
                                    .description = "Does x.",
                                    .group = "Base",
                                    .dependencies = "a\0b\0"};

StartOutcome failed_start(const ServiceSettings& settings = kSettings) {
    StartOutcome outcome;
    EXPECT_FALSE(qzks_CreateOrStartService(settings, outcome));
    return outcome;
}

TEST(ServiceApi, ReportsWhatIsMissingUntilItIsThere) {
    FakeServices services;
    {
        const test::Missing library("advapi32.dll");
        EXPECT_EQ(LoadServiceApi(service_api), Status::Failure);
        expect_error(Error::LoadLibraryFailed, "load advapi32.dll OS");
        EXPECT_EQ(failed_start().step, StartStep{1061});
        EXPECT_FALSE(CreateServiceOnly(kSettings));
    }
    for (const auto& [function, shown] : {std::pair{"OpenServiceA", "OpenService"},
                                          {"DeleteService", "DeleteService"},
                                          {"ChangeServiceConfig2A", "ChangeServiceConfig2"}}) {
        const test::Missing missing(function);
        bool running = true;
        EXPECT_EQ(qzks_IsServiceRunning("x", running), Status::Failure);
        expect_error(Error::MissingFunction, shown + std::string(" not part of the advapi32.dll"));
        EXPECT_EQ(failed_start().step, StartStep{1075});
        EXPECT_FALSE(CreateServiceOnly(kSettings));
        EXPECT_FALSE(qzks_StopService("x"));
    }
    EXPECT_FALSE(services.has("x"));
    EXPECT_EQ(LoadServiceApi(service_api), Status::Success);
}

TEST(ServiceControl, StopsOnlyWhatRunsAndAcceptsIt) {
    const struct {
        const char* name;
        std::optional<FakeService> service;
        bool stopped;
        std::size_t requests;
        std::size_t pauses;
    } cases[] = {
        {"absent", std::nullopt, true, 0, 0},
        {"stopped", {{.state = SERVICE_STOPPED}}, true, 0, 0},
        {"running", {{.state = SERVICE_RUNNING}}, true, 1, 0},
        {"stuck", {{.state = SERVICE_RUNNING, .after_stop = SERVICE_STOP_PENDING}}, false, 1, 30},
        {"deaf", {{.state = SERVICE_RUNNING, .accepted_controls = 0}}, false, 0, 0},
        {"stopping", {{.state = SERVICE_STOP_PENDING}}, false, 0, 0},
        {"paused", {{.state = SERVICE_PAUSED}}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServices services;
        VirtualClock clock;
        if (c.service) {
            services.add("x", *c.service);
        }
        EXPECT_EQ(qzks_StopService("x"), c.stopped);
        EXPECT_EQ(services.requests.size(), c.requests);
        EXPECT_EQ(clock.sleeps, Pauses(c.pauses, 1000));
    }

    FakeServices services;
    services.add("slow", {.state = SERVICE_RUNNING, .after_stop = SERVICE_STOP_PENDING});
    VirtualClock clock([&] {
        services["slow"].state = clock.sleeps.size() < 30 ? SERVICE_STOP_PENDING : SERVICE_STOPPED;
    });
    EXPECT_TRUE(qzks_StopService("slow")) << "it stopped at the last look";

    REPLACED(OpenServiceA) denied{failing(nullptr, ERROR_ACCESS_DENIED)};
    EXPECT_FALSE(qzks_StopService("slow")) << "out of reach is not absent";
    EXPECT_FALSE(SetServiceImagePath("slow", "x.exe"));
}

TEST(ServiceControl, FollowsAStartForAsLongAsItMakesProgress) {
    const struct {
        DWORD wait_hint;
        std::size_t looks_with_progress;
        std::size_t running_at_look;
        Pauses pauses;
        StartStep step;
    } cases[] = {
        {5000, 0, 2, Pauses(2, 1000), StartStep{1263}},
        {50000, 0, 2, Pauses(2, 5000), StartStep{1263}},
        {200000, 0, 2, Pauses(2, 10000), StartStep{1263}},
        {2500, 50, 50, Pauses(50, 1000), StartStep{1263}},
        {2500, 4, 50, Pauses(7, 1000), StartStep{1280}},
        // Neither endless progress nor the longest wait hint holds the setup past five minutes.
        {2500, 1000, 2000, Pauses(300, 1000), StartStep{1280}},
        {0xFFFFFFFF, 0, 1000, Pauses(30, 10000), StartStep{1280}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pauses.size());
        FakeServices services;
        services.created = {.wait_hint = c.wait_hint, .after_start = SERVICE_START_PENDING};
        VirtualClock clock([&] {
            const std::size_t look = clock.sleeps.size();
            services["x"].check_point += look <= c.looks_with_progress;
            services["x"].state =
                look < c.running_at_look ? SERVICE_START_PENDING : SERVICE_RUNNING;
        });
        // Only the pauses count, and the tick count wraps on the way.
        REPLACED(GetTickCount) ticks{[&] { return 0xFFFFF000 + clock.skipped(); }};
        StartOutcome outcome;
        EXPECT_EQ(qzks_CreateOrStartService(kSettings, outcome), c.step == StartStep{1263});
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(clock.sleeps, c.pauses);
    }
}

TEST(ServiceControl, AServiceThatStopsWhileStartingHasNotStarted) {
    const std::function<bool()> starters[] = {
        [] { return InstallAndStartService(kSettings); },
        [] {
            StartOutcome outcome;
            return qzks_CreateOrStartService(kSettings, outcome);
        },
    };
    const struct {
        DWORD found, ends_as;
        bool started;
    } cases[] = {
        {SERVICE_START_PENDING, SERVICE_RUNNING, true},
        {SERVICE_START_PENDING, SERVICE_START_PENDING, true},
        {SERVICE_START_PENDING, SERVICE_STOPPED, false},
        {SERVICE_START_PENDING, SERVICE_STOP_PENDING, false},
        {SERVICE_STOPPED, SERVICE_START_PENDING, false},
        {SERVICE_STOPPED, SERVICE_STOPPED, false},
    };
    for (const auto& start : starters) {
        for (const auto& c : cases) {
            FakeServices services;
            services.add("x", {.state = c.found, .after_start = SERVICE_START_PENDING});
            VirtualClock clock([&] { services["x"].state = c.ends_as; });
            EXPECT_EQ(start(), c.started) << c.found << " to " << c.ends_as;
        }
    }
}

TEST(ServiceCreation, CreatesWithAllSettingsButChangesOnlySome) {
    FakeServices services;
    const FakeService old{.display_name = "old", .image_path = "old.sys", .dependencies = {"c"}};
    const auto settings_of_x = [&] {
        const FakeService& x = services["x"];
        return std::tuple(x.state, x.start_type, x.display_name, x.image_path, x.description,
                          x.group, x.dependencies);
    };

    EXPECT_TRUE(CreateServiceOnly(kSettings));
    EXPECT_THAT(settings_of_x(), FieldsAre(SERVICE_STOPPED, SERVICE_AUTO_START, "The X", "x.sys",
                                           "Does x.", "Base", ElementsAre("a", "b")));
    services.add("x", old);
    EXPECT_TRUE(CreateServiceOnly(kSettings));
    EXPECT_THAT(settings_of_x(), FieldsAre(SERVICE_STOPPED, SERVICE_DEMAND_START, "old", "old.sys",
                                           "", "", ElementsAre("c")));

    EXPECT_TRUE(InstallAndStartService(kSettings));
    EXPECT_THAT(settings_of_x(), FieldsAre(SERVICE_RUNNING, SERVICE_DEMAND_START, "The X",
                                           "old.sys", "Does x.", "", ElementsAre("c")));
    services.add("x", old);
    StartOutcome outcome;
    EXPECT_TRUE(qzks_CreateOrStartService(kSettings, outcome));
    EXPECT_THAT(settings_of_x(), FieldsAre(SERVICE_RUNNING, SERVICE_AUTO_START, "The X", "old.sys",
                                           "Does x.", "", ElementsAre("a", "b")));
}

// Windows refuses the whole change for a display name that another service holds, in any case.
TEST(ServiceCreation, ChangesAllButADisplayNameThatAnotherServiceHolds) {
    FakeServices services;
    services.add("other", {.display_name = "the x"});
    services.add("x", {.display_name = "old", .dependencies = {"c"}});

    StartOutcome outcome;
    EXPECT_TRUE(qzks_CreateOrStartService(kSettings, outcome));
    const FakeService& x = services["x"];
    EXPECT_EQ(x.state, SERVICE_RUNNING);
    EXPECT_EQ(x.start_type, SERVICE_AUTO_START);
    EXPECT_THAT(x.dependencies, ElementsAre("a", "b"));
    EXPECT_EQ(x.display_name, "old");
    EXPECT_EQ(services["other"].display_name, "the x");
}

// Windows refuses a display name that another service holds to a new service as a whole. Without
// it, the service shows its own name.
TEST(ServiceCreation, CreatesWithoutADisplayNameThatAnotherServiceHolds) {
    const std::function<bool()> creators[] = {
        [] { return CreateServiceOnly(kSettings); },
        [] { return InstallAndStartService(kSettings); },
        [] {
            StartOutcome outcome;
            return qzks_CreateOrStartService(kSettings, outcome);
        },
    };
    open_verbose_log();
    for (const auto& create : creators) {
        FakeServices services;
        services.add("other", {.display_name = "the x"});

        EXPECT_TRUE(create());
        const FakeService& x = services["x"];
        EXPECT_THAT(
            std::tuple(x.start_type, x.display_name, x.image_path, x.description, x.group,
                       x.dependencies),
            FieldsAre(SERVICE_AUTO_START, "x", "x.sys", "Does x.", "Base", ElementsAre("a", "b")));
        EXPECT_EQ(services["other"].display_name, "the x");
    }
    EXPECT_THAT(test::setup_log(),
                testing::HasSubstr("Display name The X is another service's: x is created"));
}

// Deleting a service disables it; a start then fails, and the disabled start type cannot be
// changed.
TEST(ServiceCreation, StartsNoServiceThatIsMarkedForDeletion) {
    const std::function<bool()> starters[] = {
        [] { return qzks_StartService("x"); },
        [] { return InstallAndStartService(kSettings); },
        [] { return qzks_RestartNamedService("x") == Status::Success; },
        [] {
            StartOutcome outcome;
            const bool started = qzks_CreateOrStartService(kSettings, outcome);
            EXPECT_THAT(outcome, FieldsAre(StartStep{1125}, ERROR_SERVICE_MARKED_FOR_DELETE, 0));
            return started;
        },
    };
    for (const auto& start : starters) {
        FakeServices services;
        services.add("x");
        // Someone else holds it, so that it stays after its deletion.
        const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        const SC_HANDLE held = OpenServiceA(manager, "x", SERVICE_ALL_ACCESS);
        ASSERT_TRUE(DeleteService(held));

        EXPECT_FALSE(start());
        EXPECT_EQ(services["x"].state, SERVICE_STOPPED);
        EXPECT_EQ(services["x"].start_type, SERVICE_DISABLED);
        qzks_ClearLastError();
        CloseServiceHandle(held);
        CloseServiceHandle(manager);
    }
}

TEST(ServiceCreation, TellsTheStepAtWhichItFailed) {
    FakeServices services;
    {
        REPLACED(OpenSCManagerA) denied{failing(nullptr, ERROR_ACCESS_DENIED)};
        EXPECT_THAT(failed_start(), FieldsAre(StartStep{1087}, ERROR_ACCESS_DENIED, 0));
    }
    EXPECT_THAT(failed_start({.name = ""}), FieldsAre(StartStep{1095}, ERROR_INVALID_NAME, 0));

    // Without the display name, the service's name is the display name, and that is taken too.
    services.add("other", {.display_name = "The X"});
    services.add("another", {.display_name = "x"});
    EXPECT_THAT(failed_start(), FieldsAre(StartStep{1125}, ERROR_DUPLICATE_SERVICE_NAME, 0));
    EXPECT_FALSE(InstallAndStartService(kSettings));
    EXPECT_FALSE(CreateServiceOnly(kSettings));

    services.add("x", {.state = SERVICE_RUNNING, .deleted = true});
    EXPECT_THAT(failed_start(), FieldsAre(StartStep{1125}, ERROR_SERVICE_MARKED_FOR_DELETE, 0));

    for (const auto& [good_queries, step] : {std::pair{0, StartStep{1157}}, {1, StartStep{1228}}}) {
        services.add("x");
        int left = good_queries;
        REPLACED(QueryServiceStatus) query{[&](SC_HANDLE handle, SERVICE_STATUS* status) {
            return left-- > 0 ? QueryServiceStatus(handle, status) : failing(FALSE, ERROR_CRC)();
        }};
        EXPECT_THAT(failed_start(), FieldsAre(step, ERROR_CRC, 0));
    }
    services.add("x", {.start_error = ERROR_BAD_DRIVER});
    EXPECT_THAT(failed_start(), FieldsAre(StartStep{1216}, ERROR_BAD_DRIVER, SERVICE_STOPPED));
}

TEST(ServiceCreation, SomeoneElseBeingFasterIsNoFailure) {
    for (const DWORD error : {ERROR_SERVICE_EXISTS, ERROR_DUPLICATE_SERVICE_NAME}) {
        FakeServices services;
        int creations = 0;
        REPLACED(CreateServiceA) overtaken{[&](auto...) {
            ++creations;
            services.add("x");
            return failing(nullptr, error)();
        }};
        EXPECT_TRUE(InstallAndStartService(kSettings)) << error;
        // A refused display name is then that of the service that got there first: no creation
        // without it follows.
        EXPECT_EQ(creations, 1) << error;
    }
    FakeServices services;
    services.add("x", {.start_error = ERROR_SERVICE_ALREADY_RUNNING});
    EXPECT_TRUE(InstallAndStartService(kSettings));
}

// Only a display name that another service holds is left out; any other refusal stands.
TEST(ServiceCreation, CreatesOnceMoreOnlyWithoutADisplayNameThatIsTaken) {
    open_verbose_log();
    FakeServices services;
    int creations = 0;
    REPLACED(CreateServiceA) denied{[&](auto...) {
        ++creations;
        return failing(nullptr, ERROR_ACCESS_DENIED)();
    }};

    EXPECT_FALSE(CreateServiceOnly(kSettings));
    EXPECT_THAT(failed_start(), FieldsAre(StartStep{1125}, ERROR_ACCESS_DENIED, 0));

    EXPECT_EQ(creations, 2);
    EXPECT_THAT(test::setup_log(), testing::Not(testing::HasSubstr("created without it")));
}

TEST(ServiceCreation, WaitsForAMissingFileAndStartsOnceMore) {
    for (const auto& [name, file] :
         {std::pair{"x", kDrivers + std::string("x.sys")}, {"quorlms", shared("quorlms.exe")}}) {
        SCOPED_TRACE(name);
        FakeServices services;
        FakeService& service = services.add(name, {.start_error = ERROR_FILE_NOT_FOUND});
        {
            VirtualClock clock;
            EXPECT_THAT(failed_start({name}), FieldsAre(StartStep{1216}, 2, SERVICE_STOPPED));
            EXPECT_EQ(clock.sleeps, Pauses(9, 1000));
            EXPECT_EQ(services.requests.size(), 1);
        }
        VirtualClock clock([&, file = file] {
            test::write_file(file, "here");
            service.start_error = ERROR_SUCCESS;
        });
        StartOutcome outcome;
        EXPECT_TRUE(qzks_CreateOrStartService({name}, outcome));

        services.add(name, {.start_error = ERROR_FILE_NOT_FOUND});
        services.requests.clear();
        EXPECT_EQ(failed_start({name}).step, StartStep{1216});
        EXPECT_EQ(services.requests.size(), 2);
    }
}

TEST(ServiceControl, IsRunningAnswersOrSaysWhyNot) {
    FakeServices services;
    services.add("up", {.state = SERVICE_RUNNING});
    services.add("starting", {.state = SERVICE_START_PENDING});
    for (const std::string name : {"up", "starting", "absent"}) {
        bool running = name != "up";
        EXPECT_EQ(qzks_IsServiceRunning(name, running), Status::Success);
        EXPECT_EQ(running, name == "up") << name;
    }
    const auto expect_failure = [](Error error, const char* message) {
        bool running = true;
        EXPECT_EQ(qzks_IsServiceRunning("starting", running), Status::Failure);
        EXPECT_TRUE(running);
        expect_error(error, message);
    };
    REPLACED(QueryServiceStatus) query{failing(FALSE, 23)};
    expect_failure(Error::CannotQueryService, "starting. Windows Error 23.");
    REPLACED(OpenServiceA) service{failing(nullptr, 5)};
    expect_failure(Error::CannotOpenService, "starting. Windows Error 5.");
    REPLACED(OpenSCManagerA) manager{failing(nullptr, 1722)};
    expect_failure(Error::CannotOpenServiceManager, "Windows Error 1722.");
}

TEST(ServiceRestart, OnlyTheNamedFormEnablesADisabledService) {
    FakeServices services;
    for (const auto restart : {qzks_RestartService, qzks_RestartNamedService}) {
        services.add("x", {.state = SERVICE_RUNNING});
        services.requests.clear();
        EXPECT_EQ(restart("x"), Status::Success);
        EXPECT_THAT(services.requests, ElementsAre("stop x", "start x"));

        services.add("x", {.state = SERVICE_PAUSED});
        EXPECT_EQ(restart("x"), Status::Failure);
        expect_error(Error::CannotStopService, "stop x service");

        services.add("x", {.start_error = ERROR_BAD_DRIVER});
        EXPECT_EQ(restart("x"), Status::Failure);
        EXPECT_EQ(services["x"].start_type, SERVICE_DEMAND_START);

        EXPECT_EQ(restart("absent"), Status::Failure);
        expect_error(Error::CannotStartService, "start absent service");
    }
    services.add("x", {.start_type = SERVICE_DISABLED});
    EXPECT_EQ(qzks_RestartService("x"), Status::Failure);
    EXPECT_EQ(qzks_RestartNamedService("x"), Status::Success);
    EXPECT_EQ(services["x"].start_type, SERVICE_AUTO_START);
}

}  // namespace
}  // namespace quords
