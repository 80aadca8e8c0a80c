#include "tests/support/replace.h"

#include <gmock/gmock.h>

#include "runtime/entry_point.h"
#include "tests/support/virtual_clock.h"

namespace test {
namespace {

TEST(TestBench, DoublesNestForwardAndEndWithTheirScope) {
    KVL_ENTRY_POINT(MulDiv);
    ASSERT_TRUE(MulDiv.bind(GetModuleHandleA("kernel32")));
    {
        const REPLACED(MulDiv) outer{[](auto... args) { return ::MulDiv(args...) + 1; }};
        const REPLACED(MulDiv) inner{[](auto... args) { return ::MulDiv(args...) * 10; }};
        EXPECT_EQ(::MulDiv(2, 3, 1), 70);
        EXPECT_EQ(MulDiv(2, 3, 1), 70) << "also through an address that was looked up before";

        const Missing missing("MulDiv");
        EXPECT_EQ(GetProcAddress(GetModuleHandleA("kernel32"), "MulDiv"), nullptr);
    }
    EXPECT_EQ(::MulDiv(2, 3, 1), 6);
    EXPECT_EQ(MulDiv(2, 3, 1), 6);
}

TEST(TestBench, AnHourOfSleepIsFree) {
    constexpr DWORD kHour = 3'600'000;
    const VirtualClock clock(settle_services);
    const DWORD start = GetTickCount();
    Sleep(kHour);
    EXPECT_GE(GetTickCount() - start, kHour);
    EXPECT_THAT(clock.sleeps, testing::ElementsAre(kHour));
}

}  // namespace
}  // namespace test
