#include "drivers/services/service_install.h"

#include <gmock/gmock.h>

#include "tests/drivers/fake_drivers.h"
#include "tests/drivers/service_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/registry.h"
#include "tests/support/virtual_clock.h"

namespace quords {
namespace {

using test::get_string;
using test::read_file;
using test::service_key;
using test::write_file;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr char kRaidKey[] = "Software\\Halvenor Mardoven\\Mardoven VQD\\raid\\";

class ServiceInstall : public testing::Test {
protected:
    ServiceInstall() {
        open_verbose_log();
        write_file(shared("quorlms.exe"), old_program);
        write_file(shared("cvwllmtp.exe"), new_program);
    }

    static InstallLine staged_driver(const std::string& name) {
        write_file(kStaged + name + ".sys", "new");
        return driver_line(name);
    }

    const std::string old_program = licence_manager_of(1, 0);
    const std::string new_program = licence_manager_of(2, 0);
    test::FakeServices services;
    test::VirtualClock clock;
};

TEST_F(ServiceInstall, UpdatesADriverWhileItsSecondServiceIsStopped) {
    services.add("x", {.state = SERVICE_RUNNING, .image_path = "as it was"});
    services.add("quorlms", {.state = SERVICE_RUNNING, .dependencies = {"Tcpip"}});
    write_file(kStaged + std::string("quorlms.exe"), "program");
    InstallLine line = staged_driver("x");
    line.second_service = "quorlms";
    line.dependencies = "a;b;c";

    line.version = 0;
    EXPECT_EQ(qzks_InstallSysService(line), Status::Success);
    EXPECT_THAT(services.requests, IsEmpty()) << "a line without a version installs nothing";

    line.version = 1;
    EXPECT_EQ(qzks_InstallSysService(line), Status::Success);
    EXPECT_THAT(services.requests,
                ElementsAre("stop quorlms", "stop x", "start x", "start quorlms"));
    EXPECT_EQ(read_file(kDrivers + line.target_name), "new");
    EXPECT_EQ(services["x"].image_path, "as it was");
    EXPECT_THAT(services["x"].dependencies, ElementsAre("a", "b;c"));
    EXPECT_THAT(services["quorlms"].dependencies, ElementsAre("Tcpip"));
    EXPECT_EQ(services["quorlms"].start_type, SERVICE_AUTO_START);
    EXPECT_EQ(read_file(kSystem32 + std::string("quorlms.exe")), "program");
    EXPECT_THAT(test::setup_log(), HasSubstr("warning:failed to copy quorlmv.exe 2."));
}

TEST_F(ServiceInstall, SaysWhichServiceDidNotStopOrStart) {
    InstallLine line = staged_driver("x");
    line.second_service = "second";

    services.add("x", {.state = SERVICE_PAUSED});
    services.add("second", {.state = SERVICE_PAUSED});
    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure);
    expect_error(Error::CannotStopService, "stop second service");
    EXPECT_FALSE(process_flags.reboot_needed);

    services.add("second", {.start_error = 193});
    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure);
    expect_error(Error::CannotStopService, "stop x service");
    EXPECT_TRUE(process_flags.reboot_needed);
    EXPECT_FALSE(test::exists(kDrivers + line.target_name));

    services.add("x", {.start_error = 577});
    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure);
    expect_error(Error::ServiceStartStep, "the  x service with parameters 1216 577 1.");

    services.add("x");
    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure);
    expect_error(Error::ServiceStartStep, "the  second service with parameters 1216 193 1.");

    services.created.start_error = 1053;
    EXPECT_EQ(qzks_InstallLicenceManagerService(licence_manager_line()), Status::Failure);
    expect_error(Error::ServiceStartStep, "the  Mardoven License Manager service");
}

TEST_F(ServiceInstall, WaitsForADriverFileInUseOnlyAfterAKeyDriverUpdate) {
    const InstallLine line = staged_driver("x");
    write_file(kDrivers + line.target_name, "old");
    kvl::Handle lock = test::lock_file(kDrivers + line.target_name);

    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure);
    expect_error(Error::FileProcessing, "x.sys file");
    EXPECT_FALSE(services.has("x"));

    process_flags.retry_in_use = true;
    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure);
    expect_error(Error::FileProcessing, "x.sys file");
    EXPECT_THAT(clock.sleeps, ElementsAre(2000, 2000));
    EXPECT_EQ(read_file(kDrivers + line.target_name), "old");
    EXPECT_FALSE(services.has("x"));

    lock.reset();
    EXPECT_EQ(qzks_InstallSysService(line), Status::Success);
    EXPECT_EQ(services["x"].state, SERVICE_RUNNING);

    EXPECT_EQ(qzks_InstallSysService(driver_line("unstaged")), Status::Failure);
    expect_error(Error::FileProcessing, "unstaged.sys file");
}

TEST_F(ServiceInstall, CreatesTheBrenmothServiceAnew) {
    services.add("brenmoth", {.state = SERVICE_RUNNING, .image_path = "elsewhere"});
    InstallLine line = staged_driver("old");
    line.service_name = "Brenmoth";

    EXPECT_EQ(qzks_InstallSysService(line), Status::Success);
    EXPECT_THAT(services.requests, ElementsAre("stop brenmoth", "delete brenmoth",
                                               "create brenmoth", "start brenmoth"));
    EXPECT_EQ(services["brenmoth"].image_path, kDrivers + line.target_name);
}

// Windows compares display names without case, with other services' names too.
TEST_F(ServiceInstall, FailsADriverWhoseNameIsAnotherServicesDisplayName) {
    services.add("other", {.state = SERVICE_RUNNING, .display_name = "X"});

    EXPECT_EQ(qzks_InstallSysService(staged_driver("x")), Status::Failure);

    expect_error(Error::ServiceStartStep, "the  x service with parameters 1125 1078 0.");
    EXPECT_FALSE(services.has("x"));
}

// A restart would start the driver again from its old file, so it is no way out.
TEST_F(ServiceInstall, ReplacesNoDriverThatARunningServiceNeeds) {
    write_file(kDrivers + std::string("brenmoth.sys"), "old");
    services.add("brenmoth", {.state = SERVICE_RUNNING});
    services.add("reader", {.state = SERVICE_RUNNING, .dependencies = {"Brenmoth"}});

    EXPECT_EQ(qzks_InstallSysService(staged_driver("brenmoth")), Status::Failure);

    EXPECT_EQ(last_error().windows_error, DWORD{ERROR_DEPENDENT_SERVICES_RUNNING});
    expect_error(Error::CannotStopService, "stop brenmoth service");
    EXPECT_FALSE(process_flags.reboot_needed);
    EXPECT_EQ(read_file(kDrivers + std::string("brenmoth.sys")), "old");
    EXPECT_EQ(services["brenmoth"].state, SERVICE_RUNNING);
}

TEST_F(ServiceInstall, LeavesTheStartOfTheVantryDriverToANeededRestart) {
    const InstallLine line = staged_driver("cvwvantry");
    services.add("cvwvantry", {.start_error = 577});
    test::set_dword(service_key("cvwvantry\\exclusion"), "stale", 1);

    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure);
    expect_error(Error::ServiceStartStep, "cvwvantry");
    EXPECT_FALSE(test::key_exists(service_key("cvwvantry\\exclusion")));
    EXPECT_EQ(get_string(kRaidKey + std::string("inclusion"), "iaStorV.sys"), "8.6.2.1014");
    EXPECT_EQ(get_string(kRaidKey + std::string("blacklist"), "iaStorB.sys"), "4.0.0.1040");

    process_flags.reboot_needed = true;
    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure) << "another step's restart";

    // The running driver's device does not open, so letting it go takes a restart.
    services["cvwvantry"].state = SERVICE_RUNNING;
    EXPECT_EQ(qzks_InstallSysService(line), Status::Success);

    test::FakeServices without_it;
    REPLACED(CreateServiceA) refused{test::failing(nullptr, ERROR_ACCESS_DENIED)};
    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure) << "no restart can start it";
}

// A vantry driver that runs at the line's version was started by a call that may have died right
// after. The line gives it what follows the start, and touches the driver itself no more.
TEST_F(ServiceInstall, FinishesWhatFollowsTheStartOfADriverThatIsCurrent) {
    test::FakeDrivers drivers;
    drivers.devices[R"(\\.\Global\CvwVantry)"] = [](const test::FakeDrivers::Request& request) {
        EXPECT_EQ(request.code, 0x857A005BU);
        return std::optional<std::string>(std::string("\x01\x01\0\0\x51\0\0\0\x09", 9));
    };
    services.add("cvwvantry", {.state = SERVICE_RUNNING});
    services.add("x", {.start_type = SERVICE_DEMAND_START});
    InstallLine line = driver_line("cvwvantry", 0x0151);
    line.service_name = "CvwVantry";
    line.second_service = "x";

    EXPECT_EQ(qzks_InstallSysService(line), Status::Success);
    EXPECT_THAT(services.requests, ElementsAre("start x"));
    EXPECT_EQ(services["x"].start_type, SERVICE_AUTO_START);
    EXPECT_EQ(get_string(kRaidKey + std::string("inclusion"), "iaStorA.sys"), "13.1.0.1058");
    EXPECT_TRUE(test::exists(shared("log")));

    services.requests.clear();
    services["x"] = {.start_error = ERROR_ACCESS_DENIED};
    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure);
    expect_error(Error::ServiceStartStep, "x");
    EXPECT_THAT(services.requests, ElementsAre("start x"));
}

TEST_F(ServiceInstall, KnowsTheVantryDriverByTheNameThatItsStartGaveTheLine) {
    EXPECT_EQ(qzks_InstallSysService(driver_line("CvwVantry")), Status::Failure);
    expect_error(Error::FileProcessing, "CvwVantry.sys");
    EXPECT_FALSE(test::key_exists(kRaidKey + std::string("inclusion")))
        << "a line that stopped before the start has its name as written";

    EXPECT_EQ(qzks_InstallSysService(staged_driver("CvwVantry")), Status::Success);
    EXPECT_EQ(get_string(kRaidKey + std::string("inclusion"), "iaStorA.sys"), "13.1.0.1058");
}

TEST_F(ServiceInstall, RegistersTheMiniFilterWhollyOrNotAtAll) {
    const InstallLine line = staged_driver("riviv");
    const std::string instance = service_key("riviv\\Instances\\riviv Instance");
    for (const std::string value : {"DefaultInstance", "Altitude", "Flags"}) {
        REPLACED(RegSetValueExA) write{[&](HKEY key, const char* name, auto... rest) {
            return name == value ? ERROR_ACCESS_DENIED : RegSetValueExA(key, name, rest...);
        }};
        EXPECT_EQ(qzks_InstallSysService(line), Status::Failure) << value;
        EXPECT_FALSE(services.has("riviv")) << value;
    }
    {
        REPLACED(CreateServiceA) refused{test::failing(nullptr, ERROR_ACCESS_DENIED)};
        EXPECT_EQ(qzks_InstallSysService(line), Status::Failure);
        expect_error(Error::CannotStartService, "start riviv.sys service");
    }

    EXPECT_EQ(qzks_InstallSysService(line), Status::Success);
    EXPECT_EQ(services["riviv"].group, "FSFilter Encryption ");
    EXPECT_THAT(services["riviv"].dependencies, ElementsAre("FltMgr"));
    EXPECT_EQ(get_string(service_key("riviv\\Instances"), "DefaultInstance"), "riviv Instance");
    EXPECT_EQ(get_string(instance, "Altitude"), "145900");
    EXPECT_EQ(test::get_dword(instance, "Flags"), 0);

    test::set_string(instance, "Altitude", "tuned");
    services["riviv"].start_error = 577;
    EXPECT_EQ(qzks_InstallSysService(line), Status::Failure);
    expect_error(Error::CannotStartService, "start riviv service");
    EXPECT_EQ(get_string(instance, "Altitude"), "tuned");
}

TEST_F(ServiceInstall, LeavesALicenceManagerOfTheSameVersionRunning) {
    services.add("quorlms", {.state = SERVICE_RUNNING, .image_path = "as it was"});
    write_file(shared("cvwllmtp.exe"), old_program);
    write_file(kSystem32 + std::string("cvwllmtp.exe"), "leftover");

    EXPECT_EQ(qzks_InstallLicenceManagerService(licence_manager_line()), Status::Success);
    EXPECT_THAT(services.requests, IsEmpty());
    EXPECT_EQ(services["quorlms"].image_path, "as it was");
    EXPECT_EQ(services["quorlms"].display_name, "Mardoven VQD License Manager");
    EXPECT_FALSE(test::exists(kSystem32 + std::string("cvwllmtp.exe")));
}

TEST_F(ServiceInstall, SetsABusyLicenceManagerAsideAndPutsItBackOnFailure) {
    services.add("quorlms");
    {
        REPLACED(CopyFileA) full{test::failing(FALSE, ERROR_DISK_FULL)};
        EXPECT_EQ(qzks_InstallLicenceManagerService(licence_manager_line()), Status::Failure);
        EXPECT_EQ(last_error().windows_error, ERROR_DISK_FULL);
        expect_error(Error::LicenceManagerInUse, "quorlms.exe");
        EXPECT_THAT(test::setup_log(), HasSubstr("Rename existing quorlms.exe done"));
        EXPECT_TRUE(read_file(shared("quorlms.exe")) == old_program);
        EXPECT_FALSE(test::exists(shared("quorlms.exe.old")));
    }
    // Like the file of a running program, it can be renamed but not written.
    const kvl::Handle running(CreateFileA(shared("quorlms.exe").c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    write_file(shared("quorlms.exe.old"), "from an earlier update");
    SetFileAttributesA(shared("quorlms.exe").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA(shared("quorlms.exe.old").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(qzks_InstallLicenceManagerService(licence_manager_line()), Status::Success);
    EXPECT_TRUE(read_file(shared("quorlms.exe")) == new_program);
    EXPECT_TRUE(read_file(shared("quorlms.exe.old")) == old_program);
}

}  // namespace
}  // namespace quords
