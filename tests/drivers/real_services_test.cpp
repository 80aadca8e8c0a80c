// The service steps against the real service manager, with the stand-ins really running.

#include <gmock/gmock.h>

#include "drivers/services/inf_default_install.h"
#include "drivers/services/service_control.h"
#include "drivers/services/service_install.h"
#include "drivers/services/service_removal.h"
#include "drivers/vantry/vantry_device.h"
#include "tests/drivers/service_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/registry.h"
#include "tests/support/virtual_clock.h"

namespace quords {
namespace {

using test::get_string;
using test::read_file;
using test::service_key;
using test::service_state;
using test::write_file;
using testing::HasSubstr;

std::string reason() {
    return last_error().message.data() +
           ("\nWindows error " + std::to_string(last_error().windows_error)) + '\n' +
           test::setup_log();
}

class RealServices : public testing::Test {
protected:
    RealServices() { open_verbose_log(); }

    static void stage(const std::string& file) {
        write_file(kStaged + file, read_file(test::payload_file(file)));
    }

    static void expect_removal(const std::string& name) {
        EXPECT_EQ(qzks_CustomDriverUnload({.service_name = name}), Status::Success);
        EXPECT_EQ(UnInstallService(name), Status::Success) << reason();
        EXPECT_TRUE(test::eventually([&] { return service_state(name) == test::kNoService; }));
        EXPECT_FALSE(process_flags.reboot_needed);
    }

    test::VirtualClock clock{test::settle_services};
};

TEST_F(RealServices, DriversAreInstalledUpdatedAndRemovedWithoutARestart) {
    test::set_dword(kAutologger, "Status", 0);
    for (const auto& [name, version] :
         {std::pair{"cvwvantry", test::kVantryVersion}, {"brenmoth", test::kBrenmothVersion}}) {
        SCOPED_TRACE(name);
        InstallLine line = driver_line(name, version);
        stage(line.target_name);
        ASSERT_EQ(qzks_InstallSysService(line), Status::Success) << reason();
        EXPECT_EQ(service_state(name), SERVICE_RUNNING);

        const std::string update = read_file(kStaged + line.target_name) + "updated";
        write_file(kStaged + line.target_name, update);
        EXPECT_EQ(qzks_InstallSysService(line), Status::Success);
        EXPECT_FALSE(read_file(kDrivers + line.target_name) == update) << "it was as new";

        ++line.version;
        EXPECT_EQ(qzks_InstallSysService(line), Status::Success) << reason();
        EXPECT_TRUE(read_file(kDrivers + line.target_name) == update);
        EXPECT_EQ(service_state(name), SERVICE_RUNNING);
        expect_removal(name);
    }
    EXPECT_EQ(test::get_dword(kAutologger, "FileCounter"), 2) << "one trace for each start";
    EXPECT_TRUE(test::exists(shared("log")));
    EXPECT_THAT(test::setup_log(), HasSubstr("StopTraceSession SUCCESS before unloading vantry "));
}

TEST_F(RealServices, TheLicenceManagerIsInstalledUpdatedAndRemoved) {
    const test::LicenceManager on_a_free_port;
    const std::string quoted = '"' + shared("quorlms.exe") + '"';
    for (const auto& [version, command] :
         {std::pair{1, quoted + "  -run"}, {2, quoted + " -run"}}) {
        const std::string program = licence_manager_of(version, 0);
        write_file(shared("cvwllmtp.exe"), program);
        ASSERT_EQ(qzks_InstallLicenceManagerService(licence_manager_line()), Status::Success)
            << reason();
        EXPECT_EQ(service_state("quorlms"), SERVICE_RUNNING);
        EXPECT_TRUE(read_file(shared("quorlms.exe")) == program);
        EXPECT_EQ(get_string(service_key("quorlms"), "ImagePath"), command);
    }
    EXPECT_EQ(get_string(service_key("quorlms"), "Description"), "Manages licenses.");
    expect_removal("quorlms");
}

TEST_F(RealServices, AnInfInstallsTheVantryDriverAndItAnswers) {
    write_file(kDrivers + std::string("cvwvantry.sys"),
               read_file(test::payload_file("cvwvantry.sys")));
    write_file("C:\\windows\\with blank\\vantry.inf", R"([Version]
Signature="$Windows NT$"
[DefaultInstall]
[DefaultInstall.Services]
AddService=cvwvantry,,Driver
[Driver]
ServiceType=1
StartType=3
ErrorControl=1
ServiceBinary=%12%\cvwvantry.sys
)");
    const InstallLine line{.member_name = "not installed",
                           .target_name = "vantry.inf",
                           .folder = "with blank",
                           .service_name = "cvwvantry"};
    ASSERT_EQ(qzks_InstallInfDefault(line), Status::Success) << reason();

    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    EXPECT_EQ(Cvw_VantryGetVersion(&major, &minor, nullptr, nullptr, nullptr), VantryError::None);
    EXPECT_EQ(major << 8 | minor, test::kVantryVersion);

    EXPECT_EQ(qzks_InstallInfDefault(line), Status::Success) << "over the running driver";
    expect_removal("cvwvantry");
}

}  // namespace
}  // namespace quords
