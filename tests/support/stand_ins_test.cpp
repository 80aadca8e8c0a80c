#include "tests/support/stand_ins.h"

#include <gmock/gmock.h>

#include <array>

#include "package/licence_manager/http.h"
#include "package/licence_manager/settings.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/replace.h"

namespace test {
namespace {

using testing::EndsWith;

DWORD first_word(const std::string& device, DWORD code) {
    std::array<DWORD, 64> buffer{};
    ask_driver(device, code, buffer.data(), sizeof(buffer));
    return buffer[0];
}

stand_in::Socket open_socket() {
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    return stand_in::Socket(socket(AF_INET, SOCK_STREAM, 0));
}

sockaddr_in loopback(u_short port) {
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string ask_licence_manager(const std::string& request) {
    const stand_in::Socket client = open_socket();
    const sockaddr_in address = loopback(stand_in::kDefaultPort);
    connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    send(client.get(), request.data(), static_cast<int>(request.size()), 0);
    std::string reply;
    for (char byte = 0; recv(client.get(), &byte, 1, 0) == 1;) {
        reply += byte;
    }
    return reply;
}

TEST(StandIns, DriversLoadAndAnswer) {
    for (const char* name : {"brenmoth", "cvwvantry", "riviv"}) {
        start_driver(name);
    }
    plug_in_key();
    start_key_driver();

    EXPECT_EQ(first_word("\\\\.\\Tolvanix", 0x9C4024C0), 1U) << "one client";
    EXPECT_EQ(first_word("\\\\.\\Global\\CvwVantry", 0x857A005B), kVantryVersion >> 8);
    EXPECT_EQ(first_word(wait_for_key(), 0x9C412600), kKeyDriverVersion);
}

// The build folder may lie below one whose name the ANSI code page cannot hold.
TEST(StandIns, TakePathsOutsideTheAnsiCodePage) {
    const std::string folder = "C:\\ünïcødé € Ω\\";
    write_file(folder + "riviv.sys", read_file(payload_file("riviv.sys")));
    start_service("riviv", SERVICE_KERNEL_DRIVER, folder + "riviv.sys");
    write_file(folder + "quords_windows_x64.dll", read_file(built_file("quords_windows_x64.dll")));
    EXPECT_NE(load_module(folder + "quords_windows_x64.dll"), nullptr) << GetLastError();
}

TEST(StandIns, LicenceManagerIsReachedThroughItsUsualPort) {
    LicenceManager manager;
    manager.set_sessions_page("the page");
    EXPECT_EQ(ask_licence_manager("GET / HTTP/1.1\r\n\r\n"), "");
    manager.start();

    EXPECT_THAT(ask_licence_manager("GET /_int_/tab_sessions.html HTTP/1.1\r\n\r\n"),
                EndsWith("\r\n\r\nthe page"));
    EXPECT_THAT(ask_licence_manager("POST /adminapi/set HTTP/1.1\r\nContent-Length: 4\r\n\r\n<a/>"),
                testing::HasSubstr("<code>0</code>"));
    EXPECT_EQ(manager.admin_path(), "/adminapi/set");
    EXPECT_EQ(manager.admin_body(), "<a/>");
}

TEST(StandIns, LicenceManagerRunsAlthoughItsPortIsTaken) {
    const stand_in::Socket other = open_socket();
    sockaddr_in address = loopback(0);
    int size = sizeof(address);
    ASSERT_EQ(bind(other.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(other.get(), 1), 0);
    ASSERT_EQ(getsockname(other.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);

    LicenceManager manager;
    set_dword(stand_in::kSettingsKey, stand_in::kPortValue, ntohs(address.sin_port));
    manager.start();

    EXPECT_EQ(service_state("quorlms"), SERVICE_RUNNING);
    EXPECT_EQ(get_dword(stand_in::kSettingsKey, stand_in::kBoundPortValue), 0U);
}

}  // namespace
}  // namespace test
