#include "drivers/version_probes.h"

#include <fltuser.h>

#include "drivers/device_io.h"
#include "tests/drivers/fake_drivers.h"
#include "tests/drivers/pnp_machine.h"

namespace quords {
namespace {

using namespace test;
using namespace std::string_literals;
using Reply = std::optional<std::string>;

constexpr DWORD kBlockCode = 0x9C402450;
const std::string kBlock0112 = "..\xFA\xFA\x12\x01";
const std::string kUnmarkedBlock = "..\xFA\xFB\x12\x02";

// Answers only this request, and only with zeroes for its input.
FakeDrivers::Answer answering(DWORD code, std::size_t input_size, const Reply& reply) {
    return [=](const FakeDrivers::Request& request) {
        return request.code == code && request.input == std::string(input_size, '\0')
                   ? reply
                   : std::nullopt;
    };
}

void add_interfaces(DeviceTree& tree, std::initializer_list<std::size_t> classes) {
    for (const std::size_t index : classes) {
        tree.add({.driver = "oem0.inf",
                  .interfaces = {kKeyInterfaces[index]},
                  .path = "class " + std::to_string(index)});
    }
}

TEST(VersionProbes, AskEachDriverAtItsOwnDevice) {
    const struct {
        const char* file;
        const char* device;
        DWORD code;
        std::size_t input_size;
        Reply reply;
        std::uint32_t version;
    } cases[] = {
        {"cvwusb.sys", R"(\\.\VADARERE)", 0x9C412600, 16, "\x1A\x04..", 0x041A},
        {"cvwusb.sys", "class 0", 0x9C412600, 16, "\x1B\x04", 0x041B},
        {"cvwclass.sys", "class 0", 0x9C412640, 16, "\x20\x01..", 0x0120},
        {"cvwquor.sys", "class 2", kBlockCode, 6, kBlock0112, 0x0112},
        {"cvwquor.sys", "class 2", kBlockCode, 6, kUnmarkedBlock, 0x0100},
        {"cvwquor.sys", "class 3", kBlockCode, 6, kBlock0112, 0},
        {"cvwqzk.sys", "class 5", kBlockCode, 6, kBlock0112, 0x0112},
        {"brenmoth.sys", R"(\\.\Tolvanix)", kBlockCode, 6, kBlock0112, 0x0112},
        {"brenmoth.sys", R"(\\.\Tolvanix)", kBlockCode, 6, std::nullopt, 0},
        {"brenmoth.vxd", R"(\\.\BRENMOTH.VXD)", kBlockCode, 6, kBlock0112, 0x010C},
        {"brenmoth.vxd", R"(\\.\BRENMOTH.VXD)", kBlockCode, 6, "..\xFA\xFA\x12\x02", 0x0212},
        {"brenmoth.vxd", R"(\\.\BRENMOTH.VXD)", kBlockCode, 6, kUnmarkedBlock, 0x0100},
        {"cvwvantry.sys", R"(\\.\Global\CvwVantry)", 0x857A005B, 0, "\x01\x01\0\0\x51\0\0\0\x09"s,
         0x0151},
        {"cvwvantry.sys", R"(\\.\Global\CvwVantry)", 0x857A005B, 0, std::nullopt, 0},
    };
    for (const auto& [file, device, code, input_size, reply, version] : cases) {
        SCOPED_TRACE(testing::Message() << file << " at " << device);
        PnpMachine machine;
        add_interfaces(machine, {0, 2, 3, 5});
        FakeDrivers drivers;
        drivers.devices[device] = answering(code, input_size, reply);

        EXPECT_EQ(qzks_GetInstalledDriverVersion(file), version);

        std::ostringstream line;
        line << ' ' << file << " VER " << std::hex << version << ' ';
        EXPECT_THAT(machine.log(), testing::HasSubstr(line.str()));
    }
}

TEST(VersionProbes, TellAMissingDeviceFromAMissingAnswer) {
    PnpMachine machine;
    FakeDrivers drivers;
    std::uint32_t version = 1;
    EXPECT_EQ(qzks_GetInstalledDriverVersion("CVWUSB.SYS"), 0U);
    EXPECT_THAT(machine.log(), testing::Not(testing::HasSubstr("VER")));
    EXPECT_EQ(Cvw_GetQuorDriverVersion(nullptr, version), ProbeResult::NoDevice);
    EXPECT_EQ(version, 0U);

    add_interfaces(machine, {0, 3});
    for (const Reply& useless : {Reply(), Reply(""), Reply("\0\0.."s)}) {
        drivers.devices["class 0"] = answering(0x9C412600, 16, useless);
        EXPECT_EQ(Cvw_GetUsbDriverVersion(nullptr, version), ProbeResult::NoAnswer);
    }

    drivers.devices["class 3"] = answering(kBlockCode, 6, kBlock0112);
    EXPECT_EQ(Cvw_GetQuorDriverVersion(nullptr, version), ProbeResult::Success);

    const kvl::Handle own = open_device("class 3");
    EXPECT_EQ(Cvw_GetBrenmothVersion(own.get(), version), ProbeResult::Success);
    EXPECT_EQ(Cvw_GetQzkDriverVersion(own.get(), version), ProbeResult::Success) << "still open";
    EXPECT_EQ(version, 0x0112U);
}

TEST(VersionProbes, AskTheMiniFilterAtItsPort) {
    FakeDrivers drivers;
    drivers.devices["port"] = {};
    HRESULT connected = S_OK;
    HRESULT sent = S_OK;
    REPLACED(FilterConnectCommunicationPort) connect{
        [&](const wchar_t* name, DWORD, const void*, WORD, SECURITY_ATTRIBUTES*, HANDLE* port) {
            EXPECT_STREQ(name, L"\\RivivPort");
            *port = SUCCEEDED(connected) ? open_device("port").release() : INVALID_HANDLE_VALUE;
            return connected;
        }};
    REPLACED(FilterSendMessage) send{[&](HANDLE port, void* message, DWORD size, void* reply,
                                         DWORD reply_size, DWORD*) {
        EXPECT_EQ(drivers.path_of(port), "port");
        EXPECT_EQ(std::string(static_cast<char*>(message), size), '\x01' + std::string(11, '\0'));
        EXPECT_EQ(reply_size, 8U);
        *static_cast<DWORD*>(reply) = 0x70215;
        return sent;
    }};

    EXPECT_EQ(qzks_GetInstalledDriverVersion("riviv.sys"), 0x70215U);
    for (const char* name : {"fltlib.dll", "FilterSendMessage"}) {
        const Missing lack(name);
        EXPECT_EQ(qzks_GetInstalledDriverVersion("riviv.sys"), 0U) << name;
    }
    sent = E_FAIL;
    EXPECT_EQ(qzks_GetInstalledDriverVersion("riviv.sys"), 0U);
    sent = S_OK;
    connected = E_FAIL;
    EXPECT_EQ(qzks_GetInstalledDriverVersion("riviv.sys"), 0U);
}

}  // namespace
}  // namespace quords
