#include <functional>

#include "tests/e2e/fixture.h"
#include "tests/support/clients.h"
#include "tests/support/restart_manager.h"

namespace test {
namespace {

using BadInput = EndToEnd;

constexpr Outcome kTooSmall{QUORDS_STATUS_BUFFER_TOO_SMALL, QUORDS_ERROR_NONE};
constexpr Outcome kInvalid = failure(QUORDS_ERROR_INVALID_PARAMETER);

// A writable page with a read-only one behind it, and then one that cannot be touched at all. A
// write past a buffer crashes, and a write before it is seen.
class Pages {
public:
    Pages() {
        VirtualAlloc(start_, kPage, MEM_COMMIT, PAGE_READWRITE);
        VirtualAlloc(start_ + kPage, kPage, MEM_COMMIT, PAGE_READONLY);
        std::fill_n(start_, kPage, kUntouched);
    }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;

    ~Pages() {
        EXPECT_THAT(std::string(start_, kPage - given_), testing::Each(kUntouched));
        VirtualFree(start_, 0, MEM_RELEASE);
    }

    char* last_writable(std::size_t size) {
        given_ = size;
        return start_ + kPage - size;
    }
    [[nodiscard]] char* unreadable() const { return start_ + 2 * kPage; }

private:
    static constexpr std::size_t kPage = 4096;
    static constexpr char kUntouched = 0x55;

    char* start_ = static_cast<char*>(VirtualAlloc(nullptr, 3 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    std::size_t given_ = 0;
};

struct Case {
    std::string name;
    std::function<uint32_t(Pages&)> call;
    Outcome expected;
};
using Cases = std::vector<Case>;

// The ways to get the two-call convention wrong, and the tightest way to get it right.
template <class Buffer, class Size>
Cases buffer_cases(const std::string& name, uint32_t (*fill)(Buffer*, Size*),
                   Outcome without_size = kInvalid, Outcome without_buffer = kTooSmall) {
    char unused = 0;
    Size needed = 0;
    EXPECT_EQ(fill(&unused, &needed), QUORDS_STATUS_BUFFER_TOO_SMALL) << name;
    const auto given = [=](Size writable, Size claimed) {
        return [=](Pages& pages) {
            Size size = claimed;
            const uint32_t status = fill(pages.last_writable(writable), &size);
            EXPECT_EQ(size, needed);
            return status;
        };
    };
    return {
        {name + ", null size", [=](Pages& pages) { return fill(pages.last_writable(0), nullptr); },
         without_size},
        {name + ", null buffer",
         [=](Pages&) {
             Size size = 4000;
             return fill(nullptr, &size);
         },
         without_buffer},
        {name + ", size 0", given(0, 0), kTooSmall},
        {name + ", size 3", given(3, 3), kTooSmall},
        {name + ", one byte short", given(needed - 1, needed - 1), kTooSmall},
        {name + ", read-only", given(0, needed), kTooSmall},
        {name + ", last byte read-only", given(needed - 1, needed), kTooSmall},
        {name + ", exact fit", given(needed, needed), kSuccess},
    };
}

uint32_t kill(const void* records, uint32_t size) {
    return quords_KillClientProcess(records, &size);
}

uint32_t last_error_words(void* words) {
    quords_GetLastError_Ex(static_cast<uint32_t*>(words));
    return QUORDS_STATUS_SUCCESS;
}

std::vector<Cases> cases_of_all_exports() {
    return {
        buffer_cases("GetLastErrorMessage", quords_GetLastErrorMessage, kInvalid, kInvalid),
        buffer_cases("GetInfo", quords_GetInfo),
        buffer_cases("GetInfoEx", quords_GetInfoEx),
        buffer_cases("GetVendorInfo", quords_GetVendorInfo),
        buffer_cases("GetVendorInfoEx", quords_GetVendorInfoEx),
        buffer_cases("GetClientProcess", quords_GetClientProcess),
        buffer_cases("GetLockingProcessList", quords_GetLockingProcessList),
        buffer_cases("GetRazSessions", quords_GetRazSessions, kTooSmall),
        {
            {"KillClientProcess, null size",
             [](Pages& pages) { return quords_KillClientProcess(pages.unreadable(), nullptr); },
             kInvalid},
            {"KillClientProcess, null records", [](Pages&) { return kill(nullptr, 144); },
             kInvalid},
            {"KillClientProcess, size 0", [](Pages&) { return kill(nullptr, 0); }, kSuccess},
            {"KillClientProcess, one byte short",
             [](Pages& pages) { return kill(pages.unreadable() - 143, 143); }, kSuccess},
            {"KillClientProcess, last byte unreadable",
             [](Pages& pages) { return kill(pages.unreadable() - 143, 144); }, kInvalid},
            {"Install, all flags", [](Pages&) { return quords_Install(~0U); }, kInvalid},
            {"UnInstall, all flags", [](Pages&) { return quords_UnInstall(~0U); }, kInvalid},
            {"SetParameter, unknown value", [](Pages&) { return quords_SetParameter(3); },
             failure(QUORDS_ERROR_UNKNOWN_PARAMETER)},
            {"SetUsbTimeout, reset without a driver",
             [](Pages&) { return quords_SetUsbTimeout(INT32_MIN, ~0U); },
             failure(QUORDS_ERROR_REGISTRY)},
            {"GetLastError_Ex, null", [](Pages&) { return last_error_words(nullptr); }, kSuccess},
            {"GetLastError_Ex, exact fit",
             [](Pages& pages) { return last_error_words(pages.last_writable(16)); }, kSuccess},
            {"GetLastError, before any call", [](Pages&) { return quords_GetLastError(); },
             kSuccess},
            {"GetVersion, before any call",
             [](Pages&) { return quords_GetVersion(); },
             {0x0767, QUORDS_ERROR_NONE}},
        },
    };
}

TEST_F(BadInput, EveryExportAnswersWithAStatusAndStaysInsideTheBuffer) {
    // Each export gets something to report.
    start_driver("brenmoth");
    const Client client;
    RestartManager restart_manager;
    restart_manager.hold(kLicenceManagerPath, client.id());
    set_string(kInstallerKey, "Version", "7.103");
    licence_manager.set_sessions_page(R"({"pid":"12"},{"pid":"30"},{})");
    licence_manager.start();
    load_dll(built_package("vendor"));

    for (const Cases& cases : cases_of_all_exports()) {
        for (const auto& [name, call, expected] : cases) {
            SCOPED_TRACE(name);
            load_dll(built_package("vendor"));
            Pages pages;
            EXPECT_EQ(outcome_of(call(pages)), expected);
        }
    }
    EXPECT_EQ(client.exit_code(), STILL_ACTIVE);
    EXPECT_EQ(service_state("brenmoth"), SERVICE_RUNNING);
}

}  // namespace
}  // namespace test
