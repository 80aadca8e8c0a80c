#include "drivers/vantry/vantry_trace.h"

#include <evntrace.h>
#include <gmock/gmock.h>

#include "tests/drivers/service_fixture.h"
#include "tests/support/fake_windows.h"
#include "tests/support/registry.h"

namespace quords {
namespace {

using test::get_dword;
using test::returning;
using test::set_dword;
using testing::HasSubstr;
using testing::Not;

// Event tracing with room for one session.
class VantryTrace : public testing::Test {
protected:
    static constexpr TRACEHANDLE kHandle = 42;

    std::string file;  // Empty while no session runs.
    bool provider_enabled = false;

    REPLACED(StartTraceA) start{[this](TRACEHANDLE* handle, const char* name,
                                       EVENT_TRACE_PROPERTIES* block) -> ULONG {
        *handle = 0;
        if (!file.empty()) {
            return ERROR_ALREADY_EXISTS;
        }
        EXPECT_STREQ(name, "Cvwvantry");
        EXPECT_THAT(std::tie(block->Wnode.BufferSize, block->LogFileMode, block->MaximumFileSize),
                    testing::FieldsAre(1154, EVENT_TRACE_FILE_MODE_CIRCULAR, 15));
        file = reinterpret_cast<const char*>(block) + block->LogFileNameOffset;
        *handle = kHandle;
        return ERROR_SUCCESS;
    }};
    REPLACED(EnableTrace) enable{
        [this](ULONG on, ULONG, ULONG, const GUID*, TRACEHANDLE handle) -> ULONG {
            if (handle != kHandle) {
                return ERROR_INVALID_PARAMETER;
            }
            provider_enabled = on != 0;
            return ERROR_SUCCESS;
        }};
    REPLACED(ControlTraceA) control{
        [this](TRACEHANDLE, const char* name, auto, ULONG code) -> ULONG {
            EXPECT_STREQ(name, "Cvwvantry");
            if (code == EVENT_TRACE_CONTROL_QUERY) {
                return file.empty() ? ERROR_WMI_INSTANCE_NOT_FOUND : ERROR_SUCCESS;
            }
            EXPECT_EQ(code, EVENT_TRACE_CONTROL_STOP);
            return std::exchange(file, "").empty() ? ERROR_WMI_INSTANCE_NOT_FOUND : ERROR_SUCCESS;
        }};
};

TEST_F(VantryTrace, EachStartTakesTheNextOfSixteenFiles) {
    EXPECT_EQ(StartTraceSession(), kTraceNotPrepared);
    EXPECT_EQ(StopTraceSession(), kTraceNotPrepared);
    EXPECT_FALSE(test::key_exists(kAutologger));

    set_dword(kAutologger, "Status", 1);
    const struct {
        std::optional<DWORD> before;
        DWORD after;
        const char* file;
    } cases[] = {
        {std::nullopt, 1, "log\\cvw.etl.001"}, {9, 10, "log\\cvw.etl.010"},
        {15, 16, "log\\cvw.etl.016"},          {16, 1, "log\\cvw.etl.001"},
        {0xFFFFFFFF, 1, "log\\cvw.etl.001"},
    };
    for (const auto& c : cases) {
        if (c.before) {
            set_dword(kAutologger, "FileCounter", *c.before);
        }
        EXPECT_EQ(StartTraceSession(), 0);
        EXPECT_EQ(get_dword(kAutologger, "FileCounter"), c.after);
        EXPECT_EQ(file, shared(c.file));
        EXPECT_TRUE(provider_enabled);
        EXPECT_EQ(StopTraceSession(), 0);
        EXPECT_FALSE(provider_enabled);
    }
}

TEST_F(VantryTrace, AFailedStartPutsTheCounterBack) {
    file = "of another process";
    set_dword(kAutologger, "FileCounter", 5);
    EXPECT_EQ(StartTraceSession(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(get_dword(kAutologger, "FileCounter"), 5);
    EXPECT_EQ(StopTraceSession(), 0) << "by its name";
    EXPECT_EQ(StopTraceSession(), ERROR_WMI_INSTANCE_NOT_FOUND);

    REPLACED(EnableTrace) denied{returning(ERROR_ACCESS_DENIED)};
    EXPECT_EQ(StartTraceSession(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(get_dword(kAutologger, "FileCounter"), 5);
    EXPECT_EQ(StopTraceSession(), ERROR_ACCESS_DENIED);
}

TEST_F(VantryTrace, OnlyTheVantryDriverIsTracedAndNotOnServer2003) {
    set_dword(kAutologger, "Status", 1);
    start_trace_for("riviv");
    {
        const test::FakeWindows windows(test::kServer2003);
        start_trace_for("cvwvantry");
    }
    EXPECT_EQ(file, "");

    start_trace_for("cvwvantry");
    const test::FakeWindows windows(test::kServer2003);
    stop_trace("stopped");
    EXPECT_NE(file, "");
}

// A session outlives the call that started it: a driver that an earlier call started gets one
// only when none runs, and its folder in any case.
TEST_F(VantryTrace, ADriverStartedEarlierKeepsTheSessionThatRuns) {
    open_verbose_log();
    set_dword(kAutologger, "FileCounter", 3);
    start_trace_for("cvwvantry", TraceStart::UnlessRunning);
    EXPECT_EQ(file, shared("log\\cvw.etl.004"));
    EXPECT_TRUE(test::exists(shared("log")));

    ASSERT_TRUE(RemoveDirectoryA(shared("log").c_str()));
    start_trace_for("cvwvantry", TraceStart::UnlessRunning);
    EXPECT_EQ(get_dword(kAutologger, "FileCounter"), 4);
    EXPECT_EQ(file, shared("log\\cvw.etl.004"));
    EXPECT_TRUE(test::exists(shared("log")));
    EXPECT_THAT(test::setup_log(), Not(HasSubstr("StartTraceSession fails")));
}

TEST(VantryAutologger, StatusMovesOnlyFromZeroToOne) {
    open_verbose_log();
    BumpVantryAutologgerStatus("cvwvantry");
    EXPECT_FALSE(test::key_exists(kAutologger));

    set_dword(kAutologger, "Status", 0);
    BumpVantryAutologgerStatus("riviv");
    EXPECT_EQ(get_dword(kAutologger, "Status"), 0);
    BumpVantryAutologgerStatus("cvwvantry");
    EXPECT_EQ(get_dword(kAutologger, "Status"), 1);

    set_dword(kAutologger, "Status", 7);
    BumpVantryAutologgerStatus("cvwvantry");
    EXPECT_EQ(get_dword(kAutologger, "Status"), 7);
    EXPECT_THAT(test::setup_log(), HasSubstr("ETL Status value unchanged 7"));
}

TEST(VersionWord, HasTheMajorVersionInItsHighByte) {
    REPLACED(GetVersion) windows_7{returning(0x1DB10106)};
    std::uint32_t version = 0;
    EXPECT_TRUE(qzks_GetVersionWord(version));
    EXPECT_EQ(version, 0x0601);
}

}  // namespace
}  // namespace quords
