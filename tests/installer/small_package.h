#pragma once

// The DLL with a package of a few lines, for tests of one rule at a time.

#include "tests/e2e/fixture.h"

namespace test {

// The cabinet has this member. These lines put it in place, and remove it again.
constexpr char kPlacedFile[] = "C:\\windows\\out\\file";
constexpr char kPlaceLine[] = "16374,0,file,file,out,,0,,,,,1,\n";
constexpr char kRemoveLine[] = "16374,out\\file,1,,,2\n";

// An install line that finds a driver loaded, and so asks for a restart.
constexpr char kRestartLine[] = "16374,0,,busy.vxd,,,4,,\\\\.\\BUSY,,,1,\n";

constexpr char kInstallerKey32[] = "Software\\Wow6432Node\\Corvane Works\\QUOR\\Driver\\Installer";
constexpr char kBrenmothParameters[] = "System\\CurrentControlSet\\Services\\Brenmoth\\Parameters";

constexpr Outcome kRestartNeeded{QUORDS_STATUS_REBOOT_REQUIRED, QUORDS_ERROR_REBOOT_REQUIRED};

// The last-error record's Windows error, whose text ends the message.
uint32_t last_windows_error();

class SmallPackage : public EndToEnd {
protected:
    SmallPackage();

    // The Brenmoth driver runs, because every install ends by restarting it.
    void SetUp() override;

    // Loads a fresh DLL with these lines, on a machine that has neither record nor placed file.
    void start_over(const std::string& install_lines = kPlaceLine,
                    const std::string& uninstall_lines = kRemoveLine);

    // As if this many setup programs had installed this version.
    static void record_installation(DWORD count, const char* version = "7.100.1.1");

    // The command lines of the programs below the Windows folder, none of which really runs.
    std::vector<std::string> commands;

private:
    REPLACED(CreateProcessA) start_program_;
    REPLACED(CreateFileA) open_busy_driver_;
};

// Makes each write of one registry value fail.
class UnwritableValue {
public:
    explicit UnwritableValue(std::string name);

private:
    REPLACED(RegSetValueExA) write_;
};

// Makes the DLL take its process for a 32-bit one on 64-bit Windows.
class Emulated {
    REPLACED(IsWow64Process) answer_{[](HANDLE, BOOL* emulated) { return *emulated = TRUE; }};
};

}  // namespace test
