/*
 * Sets one registry value in each of two places and asks, under four faked Windows versions,
 * whether old Brenmoth parameters are found.
 */
#include "installer/engines/brenmoth_parameters.h"

#include <gmock/gmock.h>

#include "cvwcommon/diagnostics/last_error.h"
#include "tests/support/fake_windows.h"
#include "tests/support/registry.h"

namespace quords {
namespace {

using namespace test;

TEST(BrenmothParameters, OldValuesAreLookedForWhereEachWindowsKeepsThem) {
    set_dword("Software\\brenmoth", "Old", 1);
    set_dword("System\\CurrentControlSet\\Services\\Brenmoth\\Parameters", "ZidoSpecial", 2);
    // Status and answer are independent: Windows 95 and NT 4 report Failure and still find a
    // value, while Windows 10 reports Success and finds none, although both values are set.
    const struct {
        WindowsVersion windows;
        Status status;
        bool found;
    } cases[] = {{kWindows98, Status::Success, true},
                 {kWindows10, Status::Success, false},
                 {kWindows95, Status::Failure, true},
                 {kWindowsNt4, Status::Failure, true}};
    for (const auto& [windows, status, found] : cases) {
        SCOPED_TRACE(testing::Message()
                     << windows.platform << " " << windows.major << "." << windows.minor);
        const FakeWindows other(windows);
        qzks_ClearLastError();
        // Starts as true, so the Windows 10 case shows that the function itself writes false.
        bool answer = true;
        EXPECT_EQ(qzks_HasOldBrenmothParams(answer), status);
        EXPECT_EQ(answer, found);
        EXPECT_EQ(last_error().code, Error::None);
    }
}

}  // namespace
}  // namespace quords
