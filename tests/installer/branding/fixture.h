#pragma once

#include <winsock2.h>

#include <ws2tcpip.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/this_module.h"
#include "installer/branding/branded_install.h"
#include "tests/support/files.h"
#include "tests/support/packages.h"
#include "tests/support/stand_ins.h"
#include "tests/support/virtual_clock.h"

namespace test {

// A module whose container the test chooses, and a licence manager that the test may start.
class BrandingTest : public testing::Test {
protected:
    using Names = std::vector<std::string>;

    static constexpr char kLibrary[] = "quorvlib_1.dll";
    static constexpr char kOld[] = "3.1.0.7";
    static constexpr char kNew[] = "3.1.0.8";

    BrandingTest() {
        quords::this_module = GetModuleHandleA(nullptr);
        pack({});
    }

    void TearDown() override { EXPECT_EQ(names_in(temp_folder()), temp_files_); }

    static std::string library(const std::string& release) {
        return read_file(built_file("vendor\\" + release + ".dll"));
    }

    // In the licence manager's folder.
    static std::string shared(const std::string& name = "") {
        // An empty name gives the folder itself, with its closing backslash.
        return "C:\\Program Files\\Common Files\\Corvane Shared\\QUOR\\" + name;
    }

    // Which release a file there is.
    static std::string release_at(const std::string& name) {
        const std::string bytes = read_file(shared(name));
        for (const std::string release : {kOld, kNew}) {
            // The whole content is compared, with the plain and the signed build of each release.
            // One changed byte therefore gives "other", and a missing or empty file gives "none".
            if (bytes == library(release) || bytes == library(release + "-publisher")) {
                return release;
            }
        }
        return bytes.empty() ? "none" : "other";
    }

    static std::string url_request(const std::string& url) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><config><ytrurl>" + url +
               "</ytrurl><writeconfig /></config>";
    }

    static void pack(std::vector<NamedBytes> items) {
        // Goes in front of the test's items, so the container is not empty even after pack({}).
        items.insert(items.begin(), {"qzk01.cab", "unused"});
        write_file("C:\\setup\\module.dll", "image" + container_of(items));
    }

    static quords::Status install(quords::Status status = quords::Status::Success) {
        // Cleared first, so that an error seen afterwards comes from this install.
        quords::qzks_ClearLastError();
        return quords::qzks_BrandedInstall(quords::Action::Install, status);
    }

    static void expect_failure(quords::Error error, const std::string& text = "") {
        EXPECT_EQ(install(), quords::Status::Failure);
        EXPECT_EQ(quords::last_error().code, error);
        // With the default empty text any message matches.
        EXPECT_THAT(quords::last_error().message.data(), testing::HasSubstr(text));
    }

    void start_manager() {
        manager.start();
        // Reset after the start, so that just the restarts made from here on count.
        restarts = 0;
    }

    LicenceManager manager;
    VirtualClock clock{settle_stand_ins};
    int restarts = 0;

private:
    // Members are initialised in the order of their declaration, so this list is taken after the
    // manager and the clock exist and before the constructor's body runs.
    const Names temp_files_ = names_in(temp_folder());

    REPLACED(StartServiceA) counted_{[this](SC_HANDLE service, DWORD count, const char** words) {
        ++restarts;
        return StartServiceA(service, count, words);
    }};
    // A null handle means the running program and gets its real path. The handle in this_module is
    // not null, so it gets the path that pack writes to. The result is the length without the
    // terminator, as Windows returns it.
    REPLACED(GetModuleFileNameW) module_{[](HMODULE module, wchar_t* path, DWORD size) {
        return module == nullptr
                   ? GetModuleFileNameW(module, path, size)
                   : static_cast<DWORD>(lstrlenW(lstrcpyW(path, L"C:\\setup\\module.dll")));
    }};
    // The stand-in listens on IPv4 only, whatever this machine prefers for "localhost".
    REPLACED(getaddrinfo) ipv4_{
        [](const char* host, const char* service, const addrinfo*, addrinfo** found) {
            const addrinfo hints{.ai_family = AF_INET};
            return getaddrinfo(host, service, &hints, found);
        }};
};

}  // namespace test
