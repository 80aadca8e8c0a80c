#include "runtime/mutex.h"

#include <windows.h>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "runtime/fatal_error.h"
#include "tests/support/replace.h"
#include "tests/support/virtual_clock.h"

namespace {

using testing::ExitedWithCode;
using testing::StrEq;

template <class... Arguments>
void print(const char* format, Arguments... arguments) {
    std::fprintf(stderr, format, arguments...);
    std::fflush(stderr);
}

// Writes each report of a fatal error to the standard error stream, where a death test reads it.
struct Reports {
    REPLACED(OutputDebugStringA) debugger{[](const char* text) { print("debugger: %s", text); }};
    REPLACED(RegisterEventSourceA) source{[](const char* server, const char* name) {
        print("source %s: ", name);
        return RegisterEventSourceA(server, name);
    }};
    REPLACED(ReportEventA) event{[](HANDLE, WORD type, WORD category, DWORD id, PSID, WORD count,
                                    DWORD, const char** strings, void*) {
        print("%d %d %lX %d %s: %s", type, category, id, count, strings[0], strings[1]);
        return TRUE;
    }};
    REPLACED(MessageBoxA) box{[](HWND, const char* text, const char* caption, UINT style) {
        print("box %X %s: %s", style, caption, text);
        return IDOK;
    }};
};

TEST(MutexDeathTest, MisuseIsReportedThreeWaysAndEndsTheProcess) {
    const Reports reports;
    const auto reported = [](const std::string& what) {
        const std::string message = "QUOR API has a " + what + "!\n";
        return StrEq("debugger: " + message + "source quorlms: 1 0 C0070003 2 Mardoven QUOR: " +
                     message + "box 10 Mardoven QUOR: " + message);
    };
    kvl_mutex_t mutex = nullptr;
    ASSERT_EQ(kvl_mutex_create(&mutex), 0);
    EXPECT_EXIT(kvl_mutex_unlock(mutex), ExitedWithCode(1),
                reported("recursive deadlock in unlock"));
    EXPECT_EXIT(kvl_mutex_mark_released(mutex), ExitedWithCode(1),
                reported("condition variable deadlock on release"));

    ASSERT_EQ(kvl_mutex_lock(mutex), 0);
    kvl_mutex_mark_released(mutex);
    kvl_mutex_mark_acquired(mutex);
    EXPECT_EXIT(kvl_mutex_lock(mutex), ExitedWithCode(1), reported("recursive deadlock in lock"));
    EXPECT_EXIT(kvl_mutex_mark_acquired(mutex), ExitedWithCode(1),
                reported("condition variable deadlock on acquire"));
    EXPECT_EQ(kvl_mutex_unlock(mutex), 0);
    kvl_mutex_destroy(mutex);
}

TEST(MutexDeathTest, TheProcessEndsAlsoWhenReportsCannotBeMade) {
    const Reports reports;
    const test::Missing no_event_log("DeregisterEventSource");
    EXPECT_EXIT(kvl_fatal_error("x"), ExitedWithCode(1),
                StrEq("debugger: xbox 10 Mardoven QUOR: x"));
    const test::Missing no_windows("USER32.DLL");
    EXPECT_EXIT(kvl_fatal_error("x"), ExitedWithCode(1), StrEq("debugger: x"));
}

TEST(Mutex, NullAndLackOfMemoryAreOnlyResults) {
    EXPECT_EQ(kvl_mutex_create(nullptr), 14);
    EXPECT_EQ(kvl_mutex_lock(nullptr), 14);
    EXPECT_EQ(kvl_mutex_unlock(nullptr), 14);
    EXPECT_EQ(kvl_mutex_lock_lazy(nullptr), 14);
    kvl_mutex_mark_released(nullptr);
    kvl_mutex_mark_acquired(nullptr);

    kvl_mutex_t slot = nullptr;
    REPLACED(HeapAlloc) exhausted{test::returning(nullptr)};
    EXPECT_EQ(kvl_mutex_lock_lazy(&slot), 12);
    EXPECT_EQ(slot, nullptr);
}

TEST(Mutex, ThreadsThatRaceForALazyMutexShareOneAndExcludeEachOther) {
    std::atomic<int> created = 0;
    std::atomic<int> deleted = 0;
    // Neither thread can install its mutex before the other has made one too.
    REPLACED(InitializeCriticalSection) meet{[&](CRITICAL_SECTION* section) {
        InitializeCriticalSection(section);
        ++created;
        EXPECT_TRUE(test::eventually([&] { return created >= 2; }));
    }};
    REPLACED(HeapFree) count{[&](HANDLE heap, DWORD flags, void* block) {
        ++deleted;
        return HeapFree(heap, flags, block);
    }};
    kvl_mutex_t slot = nullptr;
    int total = 0;
    const auto add = [&] {
        for (int round = 0; round < 200; ++round) {
            ASSERT_EQ(kvl_mutex_lock_lazy(&slot), 0);
            const int before = total;
            SwitchToThread();
            total = before + 1;
            ASSERT_EQ(kvl_mutex_unlock(slot), 0);
        }
    };
    std::thread first(add);
    std::thread second(add);
    first.join();
    second.join();
    EXPECT_EQ(total, 400);
    EXPECT_EQ(created, 2);
    EXPECT_EQ(deleted, 1);
}

}  // namespace
