#include <gmock/gmock.h>

#include <array>
#include <string>

#include "runtime/net/errors.h"
#include "runtime/net/host_names.h"
#include "runtime/net/resolver.h"
#include "tests/support/fake_windows.h"
#include "tests/support/replace.h"

namespace {

// With and without the port.
std::string resolved(const char* host) {
    kvl_sockaddr address;
    if (kvl_net_make_addr(host, 8080, &address) != 0) {
        return "failed";
    }
    char whole[64];
    char portless[64];
    kvl_net_addr_to_text(&address, whole, sizeof(whole));
    kvl_net_addr_to_text_noport(&address, portless, sizeof(portless));
    return std::string(kvl_net_family_name(address.family)) + " " + whole + " " + portless;
}

TEST(NetNames, ResolveWithAndWithoutGetaddrinfo) {
    ASSERT_EQ(kvl_net_init(kvl::kNetAllowIpv6), 0);
    EXPECT_EQ(resolved("10.1.2.3"), "IPv4 10.1.2.3:8080 10.1.2.3");
    EXPECT_EQ(resolved("2001:db8::5"), "IPv6 [2001:db8::5]:8080 2001:db8::5");
    EXPECT_EQ(resolved(nullptr), "failed");
    REPLACED(getaddrinfo) unknown{test::returning(WSAHOST_NOT_FOUND)};
    EXPECT_EQ(resolved("nowhere.example"), "failed");

    ASSERT_EQ(kvl_net_init(0), 0);
    EXPECT_EQ(resolved("10.1.2.3"), "IPv4 10.1.2.3:8080 10.1.2.3");
    EXPECT_EQ(resolved("localhost"), "IPv4 127.0.0.1:8080 127.0.0.1");

    const kvl_sockaddr address{.ipv4 = {.sin_family = AF_INET}};
    char text[4] = "old";
    EXPECT_EQ(kvl_net_addr_to_text(&address, text, sizeof(text)), -1);
    EXPECT_STREQ(text, "");
}

TEST(NetNames, UrlHostsAndPrefixes) {
    const std::pair<std::string, std::string> hosts[] = {
        {"fe80::1%4", "[fe80::1]"},
        {"::ffff:10.0.0.1", "[::ffff:10.0.0.1]"},
        {"10.0.0.1:80", "10.0.0.1:80"},
        {"plain", "plain"},
        {std::string(200, ':'), "[" + std::string(128, ':') + "]"},
    };
    for (const auto& [host, expected] : hosts) {
        char output[kvl::kUrlHostSize];
        kvl_net_url_host(output, host.c_str());
        EXPECT_EQ(output, expected);
    }

    using Address = std::array<uint8_t, 16>;
    Address ones;
    ones.fill(0xFF);
    const std::pair<uint32_t, Address> prefixes[] = {
        {0, {}}, {8, {0xFF}}, {12, {0xFF, 0xF0}}, {128, ones}, {999, ones}};
    for (const auto& [bits, expected] : prefixes) {
        Address address = ones;
        kvl_net_mask_prefix(address.data(), bits);
        EXPECT_EQ(address, expected) << bits;
        EXPECT_TRUE(kvl_net_prefix_equal(ones.data(), address.data(), bits));
        EXPECT_EQ(kvl_net_prefix_equal(ones.data(), address.data(), bits + 1), bits >= 128);
    }
}

TEST(NetNames, TheFirstMatchingPatternDecides) {
    for (const char* list :
         {"example", "ex*", "*", "a, example", " a\tb,,example ", "!exa,ex*zz"}) {
        EXPECT_TRUE(kvl_net_host_in_list("example", list)) << list;
    }
    for (const char* list : {"", "!ex*,*", "examplex", "example*", "exam ple", "Example", "!exa"}) {
        EXPECT_FALSE(kvl_net_host_in_list("example", list)) << list;
    }
}

TEST(NetNames, OwnNameAndHostsFile) {
    const wchar_t* name = L"localhost";
    REPLACED(GetComputerNameExW) named{[&](COMPUTER_NAME_FORMAT, wchar_t* buffer, DWORD*) {
        std::wcscpy(buffer, name);
        return TRUE;
    }};
    EXPECT_STREQ(kvl_net_local_hostname(), "");
    name = L"büro";
    EXPECT_STREQ(kvl_net_local_hostname(), "büro");
    name = L"renamed";
    EXPECT_STREQ(kvl_net_local_hostname(), "büro");

    EXPECT_STRCASEEQ(kvl_net_hosts_file_path(), R"(C:\windows\system32\drivers\etc\hosts)");
    const test::FakeWindows windows(test::kWindows98);
    EXPECT_STRCASEEQ(kvl_net_hosts_file_path(), R"(C:\windows\hosts)");
}

TEST(NetErrors, HaveNamesAndBsdNumbers) {
    const struct {
        uint32_t code;
        const char* name;
        int number;
    } cases[] = {
        {0, "EOK", 0},
        {5, "ERROR_ACCESS_DENIED", 13},
        {14, "ERROR_OUTOFMEMORY", 28},
        {24, "ERROR_UNKNOWNN", 65535},
        {1113, "ERROR_NO_UNICODE_TRANSLATION", 227},
        {9999, "ERROR_UNKNOWNN", 65535},
        {10000, "WSAUNKNOWN", 65535},
        {10035, "WSAEWOULDBLOCK", 35},
        {10054, "WSAECONNRESET", 54},
        {10060, "WSAETIMEDOUT", 65535},
        {11901, "ESELECTTIMEDOUT", 65535},
        {11902, "EGROUPTIMEDOUT", 65535},
        {11999, "WSAUNKNOWN", 65535},
        {12000, "ERROR_UNKNOWNN", 65535},
    };
    for (const auto& [code, name, number] : cases) {
        kvl_set_last_error(code);
        const std::pair<std::string, int> seen{kvl_last_error_name(), kvl_errno_from_win32(code)};
        EXPECT_THAT(seen, testing::Pair(name, number)) << code;
    }
}

}  // namespace
