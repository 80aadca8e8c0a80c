// The example setup program, run as scripts/demo runs it.

#include <cstdlib>

#include "tests/e2e/fixture.h"

namespace test {
namespace {

struct Run {
    int exit_code;
    std::string output;
};

// It takes the DLL that lies beside it.
Run run_example(const std::string& arguments) {
    write_file("C:\\setup\\setup.exe", read_file(built_file("setup_example.exe")));
    write_file("C:\\setup\\quords_windows_x64.dll", read_file(built_package("sample")));
    const int exit_code = std::system(("C:\\setup\\setup.exe " + arguments + " >C:\\out").c_str());
    return {exit_code, read_file("C:\\out")};
}

using Example = EndToEnd;

TEST_F(Example, ReportsInstallsAndUninstalls) {
    const auto [exit_code, output] = run_example("report install report uninstall");

    EXPECT_EQ(exit_code, 0) << output;
    std::size_t position = 0;
    for (const char* text : {
             "  brenmoth.sys   -          3.93\r\n",
             "install: status 0: Operation successfully completed.\r\n",
             "  run-time       7.103      7.103\r\n",
             "  riviv.sys      2.21       2.21\r\n",
             "  brenmoth.sys   3.93       3.93\r\n",
             "  quorlms.exe    23.3       23.3\r\n",
             "uninstall: status 0: Operation successfully completed.\r\n",
         }) {
        position = output.find(text, position);
        ASSERT_NE(position, std::string::npos) << text << "is missing from\n" << output;
    }
    expect_services(kNoService);
    // Its manifest names Windows 10, so that Windows tells the DLL the true version.
    const std::string log = read_file("C:\\windows\\cvwdrvsetup.log");
    EXPECT_THAT(log.substr(0, log.find('\r')), testing::HasSubstr("Running on Win 10"));
}

TEST_F(Example, StopsAtTheFirstFailureAndSaysWhy) {
    const kvl::Handle other_installer(CreateMutexA(nullptr, TRUE, "quordinstmutex_dll_x64"));

    const auto [exit_code, output] = run_example("install uninstall");

    EXPECT_EQ(exit_code, 1);
    EXPECT_THAT(output, testing::StartsWith("install: status 1: Another instance of installer"));
    EXPECT_THAT(output, testing::Not(testing::HasSubstr("uninstall:")));
}

}  // namespace
}  // namespace test
