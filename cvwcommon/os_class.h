#pragma once

#include <cstdint>

namespace quords {

// One bit for each Windows version, and one for 64-bit Windows. The running system has one version
// bit, or none when it is not recognised; masks have several.
enum class OsClass : std::uint32_t {
    Unknown = 0,
    Win95 = 0x1,
    Win98 = 0x2,
    WinMe = 0x4,
    Nt4 = 0x8,
    Win2000 = 0x10,
    Xp = 0x20,
    Server2003 = 0x40,
    Vista = 0x80,
    Server2008 = 0x100,
    Win7 = 0x200,
    Server2008R2 = 0x400,
    Win8 = 0x800,
    Win10 = 0x1000,
    Server2016 = 0x2000,
    X64 = 0x80000000,

    Win98OrMe = Win98 | WinMe,
    Win10AndLater = Win10 | Server2016,
    Win8AndLater = Win8 | Win10AndLater,
    VistaAndLater = Vista | Server2008 | Win7 | Server2008R2 | Win8AndLater,
    XpAndLater = Xp | Server2003 | VistaAndLater,
    NtFamily = Win2000 | XpAndLater,
};

constexpr OsClass operator|(OsClass a, OsClass b) {
    return OsClass{static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b)};
}

constexpr bool is_any_of(OsClass os, OsClass mask) {
    return (static_cast<std::uint32_t>(os) & static_cast<std::uint32_t>(mask)) != 0;
}

constexpr bool is_64_bit_xp_or_2003(OsClass os) {
    return os == (OsClass::Xp | OsClass::X64) || os == (OsClass::Server2003 | OsClass::X64);
}

// Asks Windows anew at each call. This and the functions below keep the thread's last error.
OsClass qzks_GetOsClass();

// The coarse class, in which everything from Vista on is Vista. The service pack is written on the
// NT platform only.
OsClass qzks_GetOsClassSp(std::uint32_t& service_pack);

// Whether the running system is in the mask.
bool qzks_MatchOsMask(OsClass mask);

// Whether the package's paths are UTF-8 and Windows is called with wide strings. Systems before
// Windows 2000 keep to the ANSI code page.
bool uses_wide_strings();
bool uses_wide_strings(OsClass os);  // The same for a class that the caller has in hand.

// Whether Windows names NT as its platform, whatever the version. False when it does not answer.
bool is_nt_platform();

// A 32-bit process on 64-bit Windows.
bool qzks_IsWow64();
bool qzks_IsTerminalServer();

}  // namespace quords
