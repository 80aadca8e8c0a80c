#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <bit>
#include <span>

#include "runtime/unique_handle.h"

namespace test {
namespace {

constexpr ULONGLONG kFileTimeUnitsPerMillisecond = 10'000;

void write_time_ahead(SYSTEMTIME* time, DWORD milliseconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG ahead =
        std::bit_cast<ULONGLONG>(now) + milliseconds * kFileTimeUnitsPerMillisecond;
    now = std::bit_cast<FILETIME>(ahead);
    FileTimeToSystemTime(&now, time);
}

bool is_pending(const ENUM_SERVICE_STATUSW& service) {
    const DWORD state = service.ServiceStatus.dwCurrentState;
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
}

bool are_services_settled() {
    std::vector<ENUM_SERVICE_STATUSW> services(256);
    const auto size = static_cast<DWORD>(std::span(services).size_bytes());
    DWORD needed = 0;
    DWORD count = 0;
    return EnumServicesStatusW(service_manager(), SERVICE_DRIVER | SERVICE_WIN32, SERVICE_STATE_ALL,
                               services.data(), size, &needed, &count, nullptr) &&
           std::ranges::none_of(std::span(services).first(count), is_pending);
}

}  // namespace

VirtualClock::VirtualClock(std::function<void()> on_sleep)
    : sleep_([this, on_sleep](DWORD milliseconds) {
          const auto kept = kvl::keep_last_error();
          sleeps.push_back(milliseconds);
          advance(milliseconds);
          if (on_sleep) {
              on_sleep();
          }
      }),
      tick_count_([this] { return GetTickCount() + skipped_; }),
      system_time_([this](SYSTEMTIME* time) { write_time_ahead(time, skipped_); }) {
    ++clocks_;
}

bool eventually(const std::function<bool()>& condition) {
    const ULONGLONG deadline = GetTickCount64() + 60'000;
    while (!condition()) {
        if (GetTickCount64() > deadline) {
            return false;
        }
        SleepEx(5, FALSE);
    }
    return true;
}

SC_HANDLE service_manager() {
    static const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    return manager;
}

void settle_services() {
    EXPECT_TRUE(eventually(are_services_settled)) << "a service stays pending";
}

}  // namespace test
