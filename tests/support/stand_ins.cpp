#include "tests/support/stand_ins.h"

#include <gtest/gtest.h>
#include <setupapi.h>
#include <tlhelp32.h>

#include <array>

#include "package/licence_manager/settings.h"
#include "runtime/unique_handle.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/virtual_clock.h"

// It needs setupapi.h first.
#include <newdev.h>

namespace test {
namespace {

using stand_in::kSettingsKey;

void close_service(SC_HANDLE handle) {
    CloseServiceHandle(handle);
}
using ServiceHandle = kvl::UniqueHandle<SC_HANDLE, close_service>;

void destroy_device_list(HDEVINFO list) {
    SetupDiDestroyDeviceInfoList(list);
}
using DeviceList = kvl::UniqueHandle<HDEVINFO, destroy_device_list>;

constexpr char kKeyHardwareIds[] = "USB\\Vid_0529&Pid_0001\0";
constexpr GUID kUsbDeviceClass{
    0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kLastKeyInterface{
    0x44207C5E, 0x33D5, 0x4BD3, {0x89, 0xD5, 0xED, 0x35, 0x7C, 0x08, 0xDF, 0x3C}};

std::string find_key() {
    const DeviceList list(SetupDiGetClassDevsA(&kLastKeyInterface, nullptr, nullptr,
                                               DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    SP_DEVICE_INTERFACE_DATA found{.cbSize = sizeof(found)};
    std::array<SP_DEVICE_INTERFACE_DETAIL_DATA_A, 64> detail{{{.cbSize = sizeof(detail[0])}}};
    const bool present =
        SetupDiEnumDeviceInterfaces(list.get(), nullptr, &kLastKeyInterface, 0, &found) &&
        SetupDiGetDeviceInterfaceDetailA(list.get(), &found, detail.data(), sizeof(detail), nullptr,
                                         nullptr);
    return present ? detail[0].DevicePath : "";
}

// A copy that the test itself started is not the service.
bool licence_manager_has_process() {
    const kvl::Handle list(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32 process{.dwSize = sizeof(process)};
    for (BOOL more = Process32First(list.get(), &process); more;
         more = Process32Next(list.get(), &process)) {
        if (std::string_view(process.szExeFile) == "quorlms.exe" &&
            process.th32ParentProcessID != GetCurrentProcessId()) {
            return true;
        }
    }
    return false;
}

int connect_to_stand_in(SOCKET socket, const sockaddr* address, int size) {
    sockaddr_in target = *reinterpret_cast<const sockaddr_in*>(address);
    // The port is at the same place in an IPv6 address.
    if (target.sin_port != htons(stand_in::kDefaultPort)) {
        return connect(socket, address, size);
    }
    const DWORD port = get_dword(kSettingsKey, stand_in::kBoundPortValue).value_or(0);
    if (port == 0 || target.sin_family != AF_INET ||
        target.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        WSASetLastError(WSAECONNREFUSED);
        return SOCKET_ERROR;
    }
    target.sin_port = htons(static_cast<u_short>(port));
    return connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof(target));
}

}  // namespace

std::string payload_file(const std::string& name) {
    return built_file("payload\\" + name);
}

DWORD service_state(const std::string& name) {
    const std::wstring wide(name.begin(), name.end());
    const ServiceHandle service(
        OpenServiceW(service_manager(), wide.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS_PROCESS status{.dwCurrentState = kNoService};
    DWORD needed = 0;
    if (service) {
        QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                             reinterpret_cast<BYTE*>(&status), sizeof(status), &needed);
    }
    return status.dwCurrentState;
}

void start_service(const std::string& name, DWORD type, const std::string& command) {
    const std::wstring wide_name = native(name).wstring();
    const ServiceHandle service(
        CreateServiceW(service_manager(), wide_name.c_str(), wide_name.c_str(), SERVICE_ALL_ACCESS,
                       type, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, native(command).c_str(),
                       nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service) << name << " was not created: " << GetLastError();
    ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr)) << name << ": " << GetLastError();
    ASSERT_TRUE(eventually([&] { return service_state(name) == SERVICE_RUNNING; })) << name;
}

void stop_service(const std::string& name) {
    const ServiceHandle service(OpenServiceA(service_manager(), name.c_str(), SERVICE_STOP));
    ASSERT_TRUE(service) << name << " was not opened: " << GetLastError();
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
        << name << ": " << GetLastError();
    ASSERT_TRUE(eventually([&] { return service_state(name) == SERVICE_STOPPED; })) << name;
}

void start_driver(const std::string& name) {
    const std::string path = "C:\\windows\\system32\\drivers\\" + name + ".sys";
    write_file(path, read_file(payload_file(name + ".sys")));
    start_service(name, SERVICE_KERNEL_DRIVER, path);
}

void ask_driver(const std::string& device, DWORD code, void* buffer, DWORD size) {
    const kvl::Handle handle(CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(handle.get(), code, buffer, size, buffer, size, &returned, nullptr))
        << device << " does not answer: " << GetLastError();
}

void settle_stand_ins() {
    settle_services();
    EXPECT_TRUE(eventually([] {
        return service_state("quorlms") == SERVICE_RUNNING || !licence_manager_has_process();
    })) << "the licence manager's process stays";
}

void plug_in_key() {
    const DeviceList list(SetupDiCreateDeviceInfoList(&kUsbDeviceClass, nullptr));
    SP_DEVINFO_DATA device{.cbSize = sizeof(device)};
    ASSERT_TRUE(SetupDiCreateDeviceInfoA(list.get(), "QuorKey", &kUsbDeviceClass, nullptr, nullptr,
                                         DICD_GENERATE_ID, &device));
    ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyA(list.get(), &device, SPDRP_HARDWAREID,
                                                  reinterpret_cast<const BYTE*>(kKeyHardwareIds),
                                                  sizeof(kKeyHardwareIds)));
    ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, list.get(), &device));
}

void start_key_driver() {
    BOOL restart = FALSE;
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(
        nullptr, kKeyHardwareIds, payload_file("cvwusb.inf").c_str(), 0, &restart));
    wait_for_key();
}

std::string wait_for_key() {
    std::string path;
    EXPECT_TRUE(eventually([&] { return !(path = find_key()).empty(); })) << "no key appears";
    return path;
}

LicenceManager::LicenceManager() : redirect_(connect_to_stand_in) {
    set_dword(kSettingsKey, stand_in::kPortValue, 0);
}

void LicenceManager::start() {
    const std::string program = std::string(kLicenceManagerFolder) + "\\quorlms.exe";
    write_file(program, read_file(payload_file("quorlms.exe")));
    start_service("quorlms", SERVICE_WIN32_OWN_PROCESS, '"' + program + "\"  -run");
}

void LicenceManager::set_sessions_page(const std::string& page) {
    set_value(kSettingsKey, stand_in::kSessionsPageValue, REG_BINARY, page);
}

void LicenceManager::set_admin_code(DWORD code) {
    set_dword(kSettingsKey, stand_in::kAdminCodeValue, code);
}

std::string LicenceManager::admin_path() const {
    return get_value(kSettingsKey, stand_in::kAdminPathValue, REG_BINARY).value_or("");
}

std::string LicenceManager::admin_body() const {
    return get_value(kSettingsKey, stand_in::kAdminBodyValue, REG_BINARY).value_or("");
}

}  // namespace test
