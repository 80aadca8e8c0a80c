#include "cvwcommon/os_class.h"

#include <windows.h>

#include <array>
#include <optional>
#include <utility>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/process_flags.h"
#include "runtime/entry_point.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

constexpr DWORD kWindows2000Major = 5;
constexpr DWORD kVistaMajor = 6;

struct Release {
    DWORD platform;
    DWORD major;
    DWORD minor;
    OsClass workstation;
    OsClass server;
};

constexpr auto kReleases = std::to_array<Release>({
    {VER_PLATFORM_WIN32_WINDOWS, 4, 0, OsClass::Win95, OsClass::Win95},
    {VER_PLATFORM_WIN32_WINDOWS, 4, 10, OsClass::Win98, OsClass::Win98},
    {VER_PLATFORM_WIN32_WINDOWS, 4, 90, OsClass::WinMe, OsClass::WinMe},
    {VER_PLATFORM_WIN32_NT, 5, 0, OsClass::Win2000, OsClass::Win2000},
    {VER_PLATFORM_WIN32_NT, 5, 1, OsClass::Xp, OsClass::Xp},
    {VER_PLATFORM_WIN32_NT, 5, 2, OsClass::Server2003, OsClass::Server2003},
    {VER_PLATFORM_WIN32_NT, 6, 0, OsClass::Vista, OsClass::Server2008},
    {VER_PLATFORM_WIN32_NT, 6, 1, OsClass::Win7, OsClass::Server2008R2},
    {VER_PLATFORM_WIN32_NT, 6, 2, OsClass::Win8, OsClass::Win8},
    {VER_PLATFORM_WIN32_NT, 6, 3, OsClass::Win8, OsClass::Win8},
    {VER_PLATFORM_WIN32_NT, 10, 0, OsClass::Win10, OsClass::Server2016},
});

// The oldest systems refuse the extended record; its extra fields then stay 0.
std::optional<OSVERSIONINFOEXA> query_version() {
    const auto kept = kvl::keep_last_error();
    for (const std::size_t size : {sizeof(OSVERSIONINFOEXA), sizeof(OSVERSIONINFOA)}) {
        OSVERSIONINFOEXA version{.dwOSVersionInfoSize = static_cast<DWORD>(size)};
        if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
            return version;
        }
    }
    return std::nullopt;
}

bool is_nt(const OSVERSIONINFOEXA& version) {
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

OsClass known_release(const OSVERSIONINFOEXA& version) {
    if (is_nt(version) && version.dwMajorVersion < kWindows2000Major) {
        return OsClass::Nt4;
    }
    for (const Release& release : kReleases) {
        if (release.platform == version.dwPlatformId && release.major == version.dwMajorVersion &&
            release.minor == version.dwMinorVersion) {
            return version.wProductType == VER_NT_WORKSTATION ? release.workstation
                                                              : release.server;
        }
    }
    return OsClass::Unknown;
}

bool is_64_bit_windows() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return qzks_IsWow64() || system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

OsClass with_bitness(OsClass release) {
    return is_any_of(release, OsClass::XpAndLater) && is_64_bit_windows() ? release | OsClass::X64
                                                                          : release;
}

void log_unknown_release_once(const OSVERSIONINFOEXA& version) {
    static bool logged = false;
    if (!std::exchange(logged, true)) {
        qzks_Log(Level::Verbose, "Running on  %d.%d", version.dwMajorVersion,
                 version.dwMinorVersion);
    }
}

}  // namespace

OsClass qzks_GetOsClass() {
    const auto version = query_version();
    if (!version) {
        return OsClass::Unknown;
    }
    const OsClass release = known_release(*version);
    if (release == OsClass::Unknown && is_nt(*version) && process_flags.allow_unknown_os) {
        log_unknown_release_once(*version);
        return with_bitness(OsClass::Server2016);
    }
    return with_bitness(release);
}

OsClass qzks_GetOsClassSp(std::uint32_t& service_pack) {
    const auto version = query_version();
    if (!version) {
        return OsClass::Unknown;
    }
    if (is_nt(*version)) {
        service_pack = version->wServicePackMajor;
        if (version->dwMajorVersion >= kVistaMajor) {
            return with_bitness(OsClass::Vista);
        }
    }
    return with_bitness(known_release(*version));
}

bool qzks_MatchOsMask(OsClass mask) {
    return is_any_of(qzks_GetOsClass(), mask);
}

bool uses_wide_strings() {
    return uses_wide_strings(qzks_GetOsClass());
}

bool uses_wide_strings(OsClass os) {
    return !is_any_of(os, OsClass::Win95 | OsClass::Win98OrMe | OsClass::Nt4);
}

bool is_nt_platform() {
    const auto version = query_version();
    return version && is_nt(*version);
}

bool qzks_IsWow64() {
    const auto kept = kvl::keep_last_error();
    KVL_ENTRY_POINT(IsWow64Process);
    BOOL emulated = FALSE;
    return IsWow64Process.bind(GetModuleHandleA("kernel32")) &&
           IsWow64Process(GetCurrentProcess(), &emulated) && emulated;
}

bool qzks_IsTerminalServer() {
    const auto version = query_version();
    return !qzks_MatchOsMask(OsClass::Win98OrMe) && version &&
           (version->wSuiteMask & VER_SUITE_TERMINAL) != 0;
}

}  // namespace quords
