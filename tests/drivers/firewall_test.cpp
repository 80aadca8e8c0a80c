#include "drivers/firewall.h"

#include <gmock/gmock.h>
#include <shlobj.h>

#include "tests/drivers/service_fixture.h"
#include "tests/support/fake_processes.h"
#include "tests/support/fake_windows.h"

namespace quords {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

const std::string kNetsh = R"(C:\windows\system32\netsh)";
const std::string kProgram =
    R"cmd("C:\Program Files (x86)\Common Files\Corvane Shared\QUOR\quorlms.exe")cmd";
const std::string kOldProgram = R"(C:\windows\system32\quorlms.exe)";
const std::string kName = R"("Mardoven License Manager")";

auto netsh(const std::string& rest, DWORD flags = 0) {
    return FieldsAre(kNetsh + ".exe", kNetsh + rest, flags, true);
}

TEST(Firewall, RunsNetshByItsFullPathWhateverItAnswers) {
    test::FakeProcesses processes;
    processes.exit_code = 7;
    open_verbose_log();

    EXPECT_EQ(qzks_AddFirewallRule(false), Status::Success);
    EXPECT_EQ(qzks_AddFirewallRule(true), Status::Success);
    EXPECT_EQ(qzks_DeleteFirewallRules(), Status::Success);

    const std::string add = " advfirewall firewall add rule name=" + kName + " dir=in action=allow";
    const std::string rest = " program=" + kProgram + " description=" + kName;
    const std::string remove = " advfirewall firewall delete rule name=" + kName + " program=";
    EXPECT_THAT(processes.starts, ElementsAre(netsh(add + " profile=private,domain" + rest),
                                              netsh(add + " profile=public,private,domain" + rest),
                                              netsh(remove + kProgram, DETACHED_PROCESS),
                                              netsh(remove + kOldProgram, DETACHED_PROCESS)));
    EXPECT_THAT(test::setup_log(), HasSubstr("Process terminated with 7"));
}

TEST(Firewall, OlderWindowsGetsTheOlderCommandsOrNone) {
    const std::vector<std::string> older = {
        kNetsh + ".exe firewall add allowedprogram program=" + kProgram + ' ' + kName +
            " ENABLE ALL",
        kNetsh + ".exe firewall delete allowedprogram " + kProgram + " ALL",
        kNetsh + ".exe firewall delete allowedprogram " + kOldProgram + " ALL",
    };
    const struct {
        test::WindowsVersion version;
        WORD service_pack;
        WORD processor;
        std::vector<std::string> commands;
    } cases[] = {
        {test::kServer2003, 1, PROCESSOR_ARCHITECTURE_AMD64, older},
        {test::kServer2003, 1, PROCESSOR_ARCHITECTURE_INTEL, {}},
        {test::kWindowsXp, 2, PROCESSOR_ARCHITECTURE_INTEL, older},
        {test::kWindows2000, 4, PROCESSOR_ARCHITECTURE_INTEL, {}},
        {test::kWindows98, 0, PROCESSOR_ARCHITECTURE_INTEL, {}},
    };
    for (const auto& c : cases) {
        test::WindowsVersion version = c.version;
        version.service_pack = c.service_pack;
        const test::FakeWindows windows(version);
        REPLACED(GetSystemInfo) system{
            [&](SYSTEM_INFO* info) { info->wProcessorArchitecture = c.processor; }};
        test::FakeProcesses processes;

        EXPECT_EQ(qzks_AddFirewallRule(true), Status::Success);
        EXPECT_EQ(qzks_DeleteFirewallRules(), Status::Success);
        EXPECT_EQ(processes.commands(), c.commands) << &c - cases;
    }
}

// The program's path has the room of the command line, not that of a file function.
TEST(Firewall, AdmitsTheProgramBelowTheLongestCommonFilesFolder) {
    test::FakeProcesses processes;
    const std::string common = "C:\\" + std::string(MAX_PATH - 4, 'c');
    const REPLACED(SHGetFolderPathA) shell{[&](HWND, int, HANDLE, DWORD, char* folder) {
        common.copy(folder, MAX_PATH);
        folder[common.size()] = '\0';
        return S_OK;
    }};
    EXPECT_EQ(qzks_AddFirewallRule(false), Status::Success);
    EXPECT_EQ(qzks_DeleteFirewallRules(), Status::Success);
    const std::string program = "program=\"" + common + R"(\Corvane Shared\QUOR\quorlms.exe")";
    EXPECT_THAT(processes.commands(),
                ElementsAre(HasSubstr(program), HasSubstr(program), HasSubstr(kOldProgram)));
}

TEST(Firewall, RunsNothingWithoutASafePathAndSaysWhenNetshDoesNotStart) {
    test::FakeProcesses processes;
    {
        REPLACED(SHGetFolderPathA) shell{test::returning(E_FAIL)};
        EXPECT_EQ(qzks_AddFirewallRule(true), Status::Failure);
        EXPECT_EQ(qzks_DeleteFirewallRules(), Status::Failure);
        EXPECT_EQ(processes.starts.size(), 0);
        EXPECT_EQ(last_error().code, Error::None);
    }
    processes.start_error = ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(qzks_DeleteFirewallRules(), Status::Failure);
    expect_error(Error::Firewall, "running netsh firewall delete portopening ALL 1947  from");
    EXPECT_EQ(processes.starts.size(), 1);
    EXPECT_EQ(qzks_AddFirewallRule(true), Status::Failure);
    expect_error(Error::Firewall, R"(add portopening ALL 1947 "QUOR XNR " ENABLE ALL from)");
}

}  // namespace
}  // namespace quords
