#include <gmock/gmock.h>
#include <setupapi.h>

#include <array>

#include "drivers/services/inf_default_install.h"
#include "drivers/services/vdd_list.h"
#include "drivers/services/windows_9x.h"
#include "drivers/wide_text.h"
#include "tests/drivers/service_fixture.h"
#include "tests/support/fake_processes.h"
#include "tests/support/fake_services.h"
#include "tests/support/registry.h"

namespace quords {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::FieldsAre;

constexpr char kVddKey[] = "SYSTEM\\CurrentControlSet\\Control\\VirtualDeviceDrivers";
constexpr char kRunServices[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

void set_list(const std::string& list) {
    test::set_value(kVddKey, "VDD", REG_MULTI_SZ, list);
}

std::optional<std::string> list() {
    return test::get_value(kVddKey, "VDD", REG_MULTI_SZ);
}

TEST(VddList, OnlyTheNamedEntriesGo) {
    const std::string long_entry = std::string(3000, 'x') + '\0';
    const struct {
        std::string before, name, after;
    } cases[] = {
        {"C:\\zkvdd.dll\0Other.dll\0ZkVdd.DLL\0\0"s, "ZKVDD.DLL", "Other.dll\0\0"s},
        {"zkvdd.dll\0\0"s, "ZKVDD.DLL", "\0"s},
        {"zkvdd.dll\0\0"s, "zkvdd.dll", "zkvdd.dll\0\0"s},
        {"a\0b\0\0"s, "", "a\0b\0\0"s},
        {long_entry + "b\0\0"s, "B", long_entry + '\0'},
    };
    for (const auto& c : cases) {
        set_list(c.before);
        EXPECT_EQ(qzks_RemoveVddEntry(kVddKey, c.name), Status::Success);
        EXPECT_EQ(list(), c.after);
    }

    set_list("old\\zkvdd.dll\0other\0\0"s);
    EXPECT_EQ(qzks_AddVddEntry(kVddKey, "new\\zkvdd.dll"), Status::Success);
    EXPECT_EQ(list(), "other\0new\\zkvdd.dll\0\0"s);
    std::uint32_t error = 0;
    EXPECT_TRUE(qzks_RemoveZkVddEntry(error));
    EXPECT_EQ(list(), "other\0\0"s);

    test::delete_key(kVddKey);
    EXPECT_FALSE(qzks_RemoveZkVddEntry(error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(last_error().code, Error::None);
    EXPECT_EQ(qzks_AddVddEntry(kVddKey, "first"), Status::Success);
    EXPECT_EQ(list(), "first\0\0"s);
}

TEST(VddList, AListThatCannotBeHandledWholeIsNotWritten) {
    const auto expect_refusal = [](Status status, const char* error) {
        EXPECT_EQ(status, Status::Failure);
        expect_error(Error::Registry, kVddKey + " registry Key generated the "s + error);
    };
    const std::string oversized = std::string(4999, 'x') + "\0\0"s;
    set_list(oversized);
    expect_refusal(qzks_AddVddEntry(kVddKey, "ours"), "234");
    expect_refusal(qzks_RemoveVddEntry(kVddKey, "X"), "234");
    EXPECT_EQ(list(), oversized);

    const std::string full = oversized.substr(1);
    set_list(full);
    expect_refusal(qzks_AddVddEntry(kVddKey, "ours"), "234");
    {
        REPLACED(RegQueryValueExA) unreadable{test::returning(ERROR_BADDB)};
        expect_refusal(qzks_AddVddEntry(kVddKey, "ours"), "1009");
    }
    REPLACED(RegSetValueExA) unwritable{test::returning(ERROR_ACCESS_DENIED)};
    expect_refusal(qzks_RemoveVddEntry(kVddKey, "X"), "5");
    EXPECT_EQ(list(), full);
}

TEST(Windows9x, TheLicenceManagerIsRegisteredWhileItRuns) {
    test::FakeProcesses processes;
    test::set_string(kRunServices, "Other", "stays");
    const InstallLine start{
        .target_name = "lm.exe", .second_folder = "a b", .service_name = "-start"};
    const UninstallLine stop{.path = "a b\\lm.exe", .hardware_id = "-stop"};
    const std::string program = "C:\\windows\\a b\\lm.exe";
    const auto registration = [] { return test::get_string(kRunServices, "QUORLM"); };

    EXPECT_EQ(qzks_StartLicenceManager9x(start), Status::Success);
    EXPECT_EQ(registration(), program + " -start");
    EXPECT_EQ(qzks_StopLicenceManager9x(stop), Status::Success);
    EXPECT_EQ(registration(), std::nullopt);
    EXPECT_THAT(processes.starts, ElementsAre(FieldsAre(program, program + " -start", 0, false),
                                              FieldsAre(program, program + " -stop", 0, false)));
    EXPECT_EQ(qzks_StopLicenceManager9x(stop), Status::Failure) << "it was not registered";

    EXPECT_EQ(qzks_StartLicenceManager9x(start), Status::Success);
    {
        REPLACED(WaitForSingleObject) hangs{test::returning(WAIT_TIMEOUT)};
        EXPECT_EQ(qzks_StopLicenceManager9x(stop), Status::Failure);
    }
    processes.start_error = ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(qzks_StartLicenceManager9x(start), Status::Failure);
    EXPECT_EQ(registration(), std::nullopt);
    EXPECT_EQ(last_error().code, Error::None);
}

TEST(Windows9x, FindsLoadedDriversAndFreeFiles) {
    const InstallLine line{.service_name = "C:\\file"};
    EXPECT_FALSE(qzks_CheckFileFree(line));
    test::write_file(line.service_name, "");
    EXPECT_TRUE(qzks_CheckFileFree(line));
    const kvl::Handle lock = test::lock_file(line.service_name);
    EXPECT_FALSE(qzks_CheckFileFree(line));

    REPLACED(CreateFileA) windows_98{
        [](const char* path, DWORD access, DWORD, auto, DWORD disposition, auto...) {
            const bool opens = path == "\\\\.\\LOADED"s && access == 0 && disposition == 0;
            return opens ? CreateEventA(nullptr, TRUE, TRUE, nullptr) : INVALID_HANDLE_VALUE;
        }};
    EXPECT_TRUE(qzks_CheckVxdLoaded({.service_name = "\\\\.\\LOADED"}));
    EXPECT_FALSE(qzks_CheckVxdLoaded({.service_name = "\\\\.\\OTHER"}));
}

TEST(InfDefaultInstall, RestartsTheServiceThatTheSectionInstalled) {
    test::FakeServices services;
    std::vector<std::wstring> commands;
    REPLACED(InstallHinfSectionW) section{
        [&](HWND, HINSTANCE, const wchar_t* command, int) { commands.emplace_back(command); }};
    InstallLine line{.member_name = "x.sys",
                     .target_name = "x.inf",
                     .folder = "inf",
                     .service_name = "x",
                     .second_service = "second"};

    EXPECT_EQ(qzks_InstallInfDefault(line), Status::Failure);
    expect_error(Error::DriverNotInstalled, "Mardoven  x Device");
    EXPECT_THAT(commands, ElementsAre(L"DefaultInstall 132 C:\\windows\\inf\\x.inf"));

    services.add("x", {.state = SERVICE_RUNNING});
    services.add("second", {.state = SERVICE_RUNNING});
    EXPECT_EQ(qzks_InstallInfDefault(line), Status::Success);
    EXPECT_THAT(services.requests, ElementsAre("stop second", "stop x", "start x", "start second"));

    services["x"].accepted_controls = 0;
    EXPECT_EQ(qzks_InstallInfDefault(line), Status::Failure);
    expect_error(Error::CannotStopService, "stop x service");
    EXPECT_EQ(services["second"].state, SERVICE_RUNNING);

    services.add("x", {.start_error = ERROR_BAD_DRIVER});
    EXPECT_EQ(qzks_InstallInfDefault(line), Status::Failure);
    expect_error(Error::CannotStartService, "start x service");

    commands.clear();
    line.folder.assign(490, 'f');
    EXPECT_EQ(qzks_InstallInfDefault(line), Status::Failure) << "the command would be cut";
    test::write_file(shared("x.sys"), "up to date");
    EXPECT_EQ(qzks_InstallInfDefault(line), Status::Success);
    EXPECT_THAT(commands, testing::IsEmpty());
}

TEST(WideText, StaysWithinTheBuffer) {
    std::array<wchar_t, 3> buffer{1, 1, 1};
    EXPECT_EQ(WidenAnsiString("\x80", buffer), 1);
    EXPECT_THAT(buffer, ElementsAre(0x80, 0, 0));
    EXPECT_EQ(WidenAnsiString("abcd", buffer), 3);
    EXPECT_THAT(buffer, ElementsAre('a', 'b', 'c'));

    EXPECT_FALSE(qzks_AnsiToWide("a", {}));
    for (const auto& [text, wide] : {std::pair{"a\x80", L"a\u20AC"}, {"abc", L""}}) {
        EXPECT_TRUE(qzks_AnsiToWide(text, buffer));
        EXPECT_STREQ(buffer.data(), wide);
    }
    for (const auto& [length, wide] : {std::pair{2, L"wx"}, {3, L""}, {4, L""}}) {
        EXPECT_TRUE(qzks_AnsiToWideN("wxyz", length, buffer));
        EXPECT_STREQ(buffer.data(), wide);
    }
}

}  // namespace
}  // namespace quords
