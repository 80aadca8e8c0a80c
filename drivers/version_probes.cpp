#include "drivers/version_probes.h"

#include <fltuser.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/product.h"
#include "cvwcommon/versions/file_version.h"
#include "cvwcommon/versions/installed_version.h"
#include "drivers/device_io.h"
#include "drivers/keys/device_interfaces.h"
#include "drivers/vantry/vantry_device.h"
#include "runtime/entry_point.h"
#include "runtime/system_library.h"

namespace quords {
namespace {

constexpr DWORD kUsbVersionRequest = 0x9C412600;
constexpr DWORD kClassVersionRequest = 0x9C412640;
constexpr DWORD kVersionBlockRequest = 0x9C402450;
constexpr std::uint32_t kFilterVersionMessage = 1;

constexpr std::uint32_t kVersionOne = version_word(1, 0);

struct KeyDriverVersion {
    std::uint16_t version;
    std::uint8_t rest[14];
};
static_assert(sizeof(KeyDriverVersion) == 16);

struct VersionBlock {
    // The first drivers answer the request without filling the block.
    [[nodiscard]] bool is_filled() const { return marker == 0xFAFA; }

    std::uint16_t unused;
    std::uint16_t marker;
    std::uint16_t version;
};
static_assert(sizeof(VersionBlock) == 6);

// Opens the first interface of the first of these classes that has one.
kvl::Handle open_interface(std::initializer_list<InterfaceClass> classes) {
    for (const InterfaceClass interface_class : classes) {
        PathBuffer path{};
        std::uint32_t size = kPathSize;
        if (Cvw_GetDevicePath(interface_class, 0, path.data(), size) == EnumResult::Success) {
            return open_device(path.data());
        }
    }
    return {};
}

kvl::Handle open_usb_driver() {
    if (kvl::Handle device = open_device(R"(\\.\VADARERE)")) {
        return device;
    }
    return open_interface({InterfaceClass::UsbKey});
}

// Each gives whether the driver answered, and writes the version only then.
using Question = bool (*)(HANDLE device, std::uint32_t& version);

bool ask_usb_driver(HANDLE device, std::uint32_t& version) {
    const KeyDriverVersion request{};
    KeyDriverVersion reply{};
    const auto returned =
        control_device(device, kUsbVersionRequest, std::as_bytes(std::span(&request, 1)),
                       std::as_writable_bytes(std::span(&reply, 1)));
    if (returned.value_or(0) != 0) {
        version = reply.version;
    }
    return version != 0;
}

bool ask_class_driver(HANDLE device, std::uint32_t& version) {
    KeyDriverVersion record{};
    if (!exchange_record(device, kClassVersionRequest, record)) {
        return false;
    }
    version = record.version;
    return true;
}

bool ask_version_block(HANDLE device, std::uint32_t& version) {
    VersionBlock block{};
    if (!exchange_record(device, kVersionBlockRequest, block)) {
        return false;
    }
    version = block.is_filled() ? block.version : kVersionOne;
    return true;
}

// Asks the caller's device, or else the one that `open` gives.
ProbeResult probe(HANDLE device, std::uint32_t& version, Question ask, kvl::Handle (*open)()) {
    version = 0;
    kvl::Handle opened;
    if (device == nullptr) {
        opened = open();
        device = opened.get();
    }
    if (device == nullptr) {
        return ProbeResult::NoDevice;
    }
    return ask(device, version) ? ProbeResult::Success : ProbeResult::NoAnswer;
}

struct FilterApi {
    KVL_ENTRY_POINT(FilterConnectCommunicationPort);
    KVL_ENTRY_POINT(FilterSendMessage);
};

bool ask_filter(const FilterApi& api, HANDLE port, std::uint32_t& version) {
    std::array<std::uint32_t, 3> message{kFilterVersionMessage};
    std::array<std::uint32_t, 2> reply{};
    DWORD returned = 0;
    if (FAILED(api.FilterSendMessage(port, message.data(), sizeof(message), reply.data(),
                                     sizeof(reply), &returned))) {
        return false;
    }
    version = reply[0];
    return true;
}

struct VersionProbe {
    std::string_view file_name;
    ProbeResult (*query)(HANDLE device, std::uint32_t& version);
};

constexpr auto kVersionProbes = std::to_array<VersionProbe>({
    {"cvwusb.sys", Cvw_GetUsbDriverVersion},
    {"cvwclass.sys", Cvw_GetClassDriverVersion},
    {"cvwquor.sys", Cvw_GetQuorDriverVersion},
    {"brenmoth.sys", Cvw_GetBrenmothVersion},
    {"brenmoth.vxd",
     [](HANDLE, std::uint32_t& version) { return Cvw_GetBrenmothVxdVersion(version); }},
    {"cvwvantry.sys", GetVantryDriverVersion},
    {"cvwqzk.sys", Cvw_GetQzkDriverVersion},
    {"riviv.sys", Cvw_GetMiniFilterVersion},
});

}  // namespace

std::uint32_t qzks_GetInstalledDriverVersion(std::string_view file_name) {
    const auto* row = std::ranges::find(kVersionProbes, file_name, &VersionProbe::file_name);
    if (row == kVersionProbes.end()) {
        return 0;
    }
    std::uint32_t version = 0;
    row->query(nullptr, version);
    qzks_Log(Level::Always, " %s VER %x", row->file_name, version);
    return version;
}

ProbeResult Cvw_GetUsbDriverVersion(HANDLE device, std::uint32_t& version) {
    return probe(device, version, ask_usb_driver, open_usb_driver);
}

ProbeResult Cvw_GetClassDriverVersion(HANDLE device, std::uint32_t& version) {
    return probe(device, version, ask_class_driver,
                 [] { return open_interface({InterfaceClass::UsbKey}); });
}

ProbeResult Cvw_GetQuorDriverVersion(HANDLE device, std::uint32_t& version) {
    return probe(device, version, ask_version_block, [] {
        return open_interface({InterfaceClass::QuorKey, InterfaceClass::QuorKeyAlternate});
    });
}

ProbeResult Cvw_GetBrenmothVersion(HANDLE device, std::uint32_t& version) {
    return probe(device, version, ask_version_block, [] { return open_device(kBrenmothDevice); });
}

ProbeResult Cvw_GetQzkDriverVersion(HANDLE device, std::uint32_t& version) {
    return probe(device, version, ask_version_block,
                 [] { return open_interface({InterfaceClass::QzkKey}); });
}

ProbeResult Cvw_GetBrenmothVxdVersion(std::uint32_t& version) {
    version = 0;
    // Opening a virtual device driver loads it, and the flag unloads it again.
    const kvl::Handle device =
        open_device(R"(\\.\BRENMOTH.VXD)", kShareDevice, FILE_FLAG_DELETE_ON_CLOSE);
    VersionBlock block{};
    if (!device || !exchange_record(device.get(), kVersionBlockRequest, block)) {
        return ProbeResult::NoDevice;
    }
    if (!block.is_filled()) {
        version = kVersionOne;
        return ProbeResult::NoDevice;
    }
    version = HIBYTE(block.version) == 1 ? kVersionOne + decimal_minor(LOBYTE(block.version))
                                         : block.version;
    return ProbeResult::Success;
}

ProbeResult Cvw_GetMiniFilterVersion(HANDLE port, std::uint32_t& version) {
    version = 0;
    const kvl::Module library(kvl_load_system_library("fltlib.dll"));
    FilterApi api;
    if (!kvl::bind_all(library.get(), api.FilterConnectCommunicationPort, api.FilterSendMessage)) {
        return ProbeResult::NoDevice;
    }
    kvl::Handle connected;
    if (port == nullptr) {
        if (FAILED(api.FilterConnectCommunicationPort(L"\\RivivPort", 0, nullptr, 0, nullptr,
                                                      connected.put()))) {
            return ProbeResult::NoDevice;
        }
        port = connected.get();
    }
    return ask_filter(api, port, version) ? ProbeResult::Success : ProbeResult::NoDevice;
}

ProbeResult GetVantryDriverVersion(HANDLE /*unused*/, std::uint32_t& version) {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    Cvw_VantryGetVersion(&major, &minor, &build, nullptr, nullptr);
    qzks_Log(Level::Verbose, " cvwvantry major %x minor %x build %x", major, minor, build);
    version = version_word(major, minor);
    return ProbeResult::NoDevice;
}

}  // namespace quords
