#include "runtime/late_bound.h"

#include <atomic>

namespace {

constexpr std::uint64_t kNotLookedUp = 0;
constexpr std::uint64_t kMissing = UINT64_MAX;

// A KERNEL32 function with its cache word. Calling a missing one gives FALSE or null.
template <class Function>
class LateBound {
public:
    constexpr explicit LateBound(const char* name) : name_(name) {}

    bool exists() { return kvl_win_resolve(&cache_, name_); }

    template <class... Arguments>
    auto operator()(Arguments... arguments) {
        using Result = std::invoke_result_t<Function*, Arguments...>;
        return exists() ? reinterpret_cast<Function*>(std::atomic_ref(cache_).load())(arguments...)
                        : Result{};
    }

private:
    const char* name_;
    std::uint64_t cache_ = kNotLookedUp;
};

#define LATE_BOUND(function) constinit LateBound<decltype(::function)> function(#function)

namespace kernel32 {
LATE_BOUND(FindClose);
LATE_BOUND(CreateFiberEx);
LATE_BOUND(ConvertFiberToThread);
LATE_BOUND(FileTimeToSystemTime);
LATE_BOUND(GetTimeZoneInformationForYear);
LATE_BOUND(SystemTimeToTzSpecificLocalTime);
LATE_BOUND(TzSpecificLocalTimeToSystemTime);
LATE_BOUND(SetDefaultDllDirectories);
}  // namespace kernel32

std::uint64_t look_up(const char* name) {
    const HMODULE module = GetModuleHandleA("KERNEL32.DLL");
    const FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
    return address != nullptr ? reinterpret_cast<std::uint64_t>(address) : kMissing;
}

}  // namespace

// Threads that race for the first lookup all store the same value, so no lock is needed.
bool kvl_win_resolve(std::uint64_t* cache, const char* name) {
    const std::atomic_ref word(*cache);
    if (word == kNotLookedUp) {
        word = look_up(name);
    }
    return word != kMissing;
}

BOOL kvl_win_FindClose(HANDLE search) {
    return kernel32::FindClose(search);
}

void* kvl_win_CreateFiberEx(SIZE_T commit_size, SIZE_T reserve_size, DWORD flags,
                            LPFIBER_START_ROUTINE start, void* parameter) {
    return kernel32::CreateFiberEx(commit_size, reserve_size, flags, start, parameter);
}

BOOL kvl_win_ConvertFiberToThread() {
    return kernel32::ConvertFiberToThread();
}

BOOL kvl_win_FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time) {
    return kernel32::FileTimeToSystemTime(file_time, system_time);
}

BOOL kvl_win_GetTimeZoneInformationForYear(USHORT year, DYNAMIC_TIME_ZONE_INFORMATION* dynamic_zone,
                                           TIME_ZONE_INFORMATION* zone) {
    return kernel32::GetTimeZoneInformationForYear(year, dynamic_zone, zone);
}

BOOL kvl_win_SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                             const SYSTEMTIME* universal, SYSTEMTIME* local) {
    return kernel32::SystemTimeToTzSpecificLocalTime(zone, universal, local);
}

BOOL kvl_win_TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone,
                                             const SYSTEMTIME* local, SYSTEMTIME* universal) {
    return kernel32::TzSpecificLocalTimeToSystemTime(zone, local, universal);
}

BOOL kvl_win_SetDefaultDllDirectories(DWORD flags) {
    return kernel32::SetDefaultDllDirectories(flags);
}

bool kvl::has_library_search_flags() {
    return kernel32::SetDefaultDllDirectories.exists();
}
