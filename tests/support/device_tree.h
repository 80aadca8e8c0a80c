#pragma once

// Plug and Play as Microsoft documents it, in place of Wine's, which is mostly stubs. A test
// program gets this by using the target `device_tree`.

#include <windows.h>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/driver_store.h"

namespace test {

// The key drivers' interface classes, by their index.
constexpr std::array<GUID, 6> kKeyInterfaces{{
    {0x29DB6D11, 0xBC3C, 0x11D7, {0xB4, 0x7F, 0x00, 0xC0, 0xDF, 0xEE, 0x4D, 0x8C}},
    {0x3FDC5C13, 0x84AB, 0x46DE, {0x92, 0x96, 0x28, 0xBC, 0xCA, 0x07, 0xAD, 0xBE}},
    {0x7AB02247, 0x3798, 0x44CD, {0x84, 0x72, 0x24, 0x35, 0x64, 0x97, 0x5F, 0x04}},
    {0xE89A0541, 0xBDF1, 0x11D7, {0xB4, 0x83, 0x00, 0xC0, 0xDF, 0xEE, 0x4D, 0x8C}},
    {0xBCE9D0F1, 0xF7DB, 0x11D7, {0xB4, 0xBB, 0x00, 0xC0, 0xDF, 0xEE, 0x4D, 0x8C}},
    {0x44207C5E, 0x33D5, 0x4BD3, {0x89, 0xD5, 0xED, 0x35, 0x7C, 0x08, 0xDF, 0x3C}},
}};

// As it stands it is a plugged-in USB key that has no driver yet, and so reports that its
// installation failed.
struct FakeDevice {
    bool operator==(const FakeDevice&) const = default;

    // Windows reports ids in capitals, the most specific first.
    std::vector<std::string> hardware_ids{"USB\\VID_0529&PID_0001&REV_0100",
                                          "USB\\VID_0529&PID_0001"};
    GUID setup_class = kUsbClass;  // Installing a driver gives it the class of the driver's INF.
    bool present = true;  // A device that Windows knows, but that is not present, is a phantom.
    bool known = true;    // False once it was removed, until its bus is enumerated again.
    bool busy = false;    // Changing its driver or removing it takes a restart.
    ULONG problem = 0;    // When it has a driver; one without reports CM_PROB_FAILED_INSTALL.
    std::optional<DWORD> config_flags = 0;
    std::string driver;  // The name of its package in the store.

    // It exposes these while it is present and its driver has started.
    std::vector<GUID> interfaces;
    std::string path;  // Of each of them.

    // The device whose enumeration finds it; a rescan reaches the devices below the one rescanned.
    // None for one that only the root's enumeration finds.
    const FakeDevice* bus = nullptr;
};

// While it lives, SetupAPI, the configuration manager and newdev work on these devices and on the
// driver store. At its end it fails the test if a device list or a driver list is still open.
// Waits for device installation pass on the virtual clock, so a test that has some needs one.
class DeviceTree {
public:
    DeviceTree();
    DeviceTree(const DeviceTree&) = delete;
    DeviceTree& operator=(const DeviceTree&) = delete;
    ~DeviceTree();

    // The second form stages the package and makes it the device's driver.
    FakeDevice& add(const FakeDevice& device = {});
    FakeDevice& add(const FakeDevice& device, const InfText& package);

    // What Windows does when the buses report their devices: each one that has arrived since it
    // was last seen, and has no driver or is marked for reinstallation, gets the best one in the
    // store. A rescan does this below the device rescanned, once `install_milliseconds` have
    // passed; with CM_REENUMERATE_RETRY_INSTALLATION it also tries again the devices there that
    // have no driver or are marked. This does it for the whole tree, at once.
    void enumerate();

    // Windows goes on installing devices for this long from now.
    void stay_busy(DWORD milliseconds);

    // Below HKEY_LOCAL_MACHINE.
    [[nodiscard]] std::string driver_key(const FakeDevice& device) const;

    std::deque<FakeDevice> devices;
    std::vector<const FakeDevice*> reenumerated;
    // What Windows takes to install a device that a rescan found.
    DWORD install_milliseconds = 4000;

private:
    class Doubles;

    struct Installation {
        FakeDevice* device;
        Driver driver;
        DWORD due;  // In ticks.
    };

    // The devices at or below `bus` (every one for none) that want a driver start to get one, due
    // in this many milliseconds.
    void start_installs(DWORD milliseconds, const FakeDevice* bus, bool retry);
    void finish_due_installs();
    // 0 when nothing is pending.
    [[nodiscard]] DWORD pending_milliseconds() const;

    [[nodiscard]] DWORD instance_of(const FakeDevice& device) const;
    // Whether it is `bus` or sits below it.
    [[nodiscard]] static bool is_below(const FakeDevice& device, const FakeDevice& bus);
    void install(FakeDevice& device, const Driver& driver);

    std::vector<Installation> installing_;
    // The devices that Windows has seen present and set up, with or without success. One that was
    // seen gone since arrives anew.
    std::vector<const FakeDevice*> configured_;
    std::optional<DWORD> busy_until_;  // In ticks.
    std::unique_ptr<Doubles> doubles_;
};

}  // namespace test
