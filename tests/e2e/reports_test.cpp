#include <span>
#include <tuple>

#include "tests/e2e/fixture.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

using Export = uint32_t(void*, uint32_t*);
using Component = std::tuple<std::string, uint32_t, uint32_t>;  // Name, installed, in the package.
using VendorFile = std::pair<std::string, uint64_t>;

constexpr char kUnwritten = '#';
constexpr Outcome kTooSmall{QUORDS_STATUS_BUFFER_TOO_SMALL, QUORDS_ERROR_NONE};

// One call of a report with a buffer of the given size, behind which nothing may be written.
struct Call {
    Call(Export* report, uint32_t room) : bytes(room + 200, kUnwritten), size(room) {
        outcome = outcome_of(report(bytes.data(), &size));
        EXPECT_EQ(bytes.find_first_not_of(kUnwritten, room), std::string::npos);
        bytes.resize(room);
    }

    template <class Report>
    const Report& as() const {
        return *reinterpret_cast<const Report*>(bytes.data());
    }

    std::string bytes;
    uint32_t size;
    Outcome outcome{};
};

// Follows the two-call convention, and expects that a byte less than was asked for is too little.
Call fetch(Export* report, uint32_t expected_size) {
    uint32_t size = 99999;
    EXPECT_EQ(outcome_of(report(nullptr, &size)), kTooSmall);
    EXPECT_EQ(size, expected_size);
    const Call short_call(report, expected_size - 1);
    EXPECT_EQ(short_call.outcome, kTooSmall);
    EXPECT_EQ(short_call.size, expected_size);
    Call call(report, expected_size);
    EXPECT_EQ(call.outcome.status, QUORDS_STATUS_SUCCESS);
    return call;
}

std::vector<Component> components_of(const quords_info& info) {
    std::vector<Component> components;
    for (const quords_component& component : std::span(info.components, info.count)) {
        components.emplace_back(component.name, +component.installed_version,
                                +component.package_version);
    }
    return components;
}

template <class Report>
std::vector<VendorFile> files_of(const Call& call) {
    std::vector<VendorFile> files;
    for (const auto& file : std::span(call.as<Report>().files, call.as<Report>().count)) {
        files.emplace_back(file.name, +file.version);
    }
    return files;
}

void load_with_lines(const std::string& lines) {
    Payload payload;
    payload["0pdc.txt"] = lines;
    load_dll(write_package(payload));
}

void load_with_vendor_cabinet(const std::string& cabinet) {
    load_dll(write_package(container_of({Payload().cabinet(), {"xnr.cab", cabinet}})));
}

// A file with a version resource of 23.3.
std::string versioned_file() {
    return read_file(payload_file("quorlms.exe"));
}

using Reports = EndToEnd;

TEST_F(Reports, InstalledVersionsComeFromTheRunningDriversAndFromFiles) {
    const auto sample = [](auto installed) {
        std::vector<Component> components{
            {"cvwusb.sys", 0, kKeyDriverVersion},       {"cvwvantry.sys", 0, kVantryVersion},
            {"riviv.sys", 0, kMiniFilterVersion},       {"brenmoth.sys", 0, kBrenmothVersion},
            {"quorlmv.exe", 0, kLicenceManagerVersion}, {"quorlms.exe", 0, kLicenceManagerVersion},
        };
        for (auto& [name, installed_version, package_version] : components) {
            installed_version = installed(name, package_version);
        }
        return components;
    };
    const auto expect_reports = [](uint32_t installed_package,
                                   const std::vector<Component>& expected) {
        const Call info = fetch(quords_GetInfo, 4 + 22 * 6);
        EXPECT_EQ(info.outcome, kSuccess);
        EXPECT_EQ(components_of(info.as<quords_info>()), expected);
        const Call extended = fetch(quords_GetInfoEx, 12 + 22 * 6);
        EXPECT_EQ(extended.outcome, kSuccess);
        EXPECT_EQ(+extended.as<quords_info_ex>().installed_version, installed_package);
        EXPECT_EQ(+extended.as<quords_info_ex>().package_version, 0x70067U);
        EXPECT_EQ(extended.bytes.substr(8), info.bytes);
    };
    expect_reports(0, sample([](const std::string&, uint32_t) { return 0; }));

    plug_in_key();
    load_dll(built_package("older"));
    ASSERT_EQ(install(), kSuccess);
    wait_for_key();
    load_dll(built_package("sample"));
    expect_reports(0x70067,
                   sample([](const std::string&, uint32_t version) { return version - 1; }));
}

TEST_F(Reports, OnlyVersionedLinesOfTheListedActionsForThisWindowsCount) {
    std::string lines = "640,1,m,vista.sys,a,b,1\r\n16368,0,m,no-version-and-a-long-name,a,b,1\r\n";
    for (int action = 0; action <= 14; ++action) {
        lines += "16368,288,m,thirteen.c" + std::to_string(100 + action) + ",a,b," +
                 std::to_string(action) + "\r\n";
    }
    load_with_lines(lines);
    write_file("C:\\windows\\b\\thirteen.c104", versioned_file());
    const Snapshot before;
    const Call roomy(quords_GetInfo, 500);
    EXPECT_EQ(roomy.size, 4U + 22 * 5);
    EXPECT_THAT(
        components_of(roomy.as<quords_info>()),
        ElementsAre(Component("thirteen.c101", 0, 288), Component("thirteen.c103", 0, 288),
                    Component("thirteen.c104", 0x1703, 288), Component("thirteen.c107", 0, 288),
                    Component("thirteen.c111", 0, 288)));
    EXPECT_EQ(Call(quords_GetInfoEx, 40).bytes, std::string(40, kUnwritten));
    EXPECT_THAT(before.changes(), IsEmpty());

    load_with_lines("640,1,m,vista.sys,a,b,1\r\n");
    EXPECT_EQ(fetch(quords_GetInfo, 4).bytes, std::string(4, '\0'));
    EXPECT_EQ(fetch(quords_GetInfoEx, 34).size, 12U);

    // Up to 7.92 the licence manager lived in the system folder.
    load_with_lines("16368,1,m,quorlms.exe,a,b,3\r\n");
    write_file("C:\\windows\\system32\\quorlms.exe", versioned_file());
    write_file("C:\\windows\\b\\quorlms.exe", read_file(payload_file("riviv.sys")));
    for (const auto& [registered, version] :
         {std::pair("7.92.1", kLicenceManagerVersion), {"7.93", kMiniFilterVersion}}) {
        set_string(kInstallerKey, "Version", registered);
        const Call call(quords_GetInfo, 26);
        EXPECT_THAT(components_of(call.as<quords_info>()),
                    ElementsAre(Component("quorlms.exe", version, 1)));
        EXPECT_EQ(call.bytes.substr(4, 14), std::string("quorlms.exe\0\0\0", 14));
    }
}

TEST_F(Reports, BadInstallLinesFailTheWholeReport) {
    const struct {
        std::string lines;
        uint32_t room;
        quords_error error;
        const char* message;
    } cases[] = {
        {"16368,1,m,fourteen.chars,a,b,1\r\n", 0, QUORDS_ERROR_BAD_CONFIGURATION,
         "Invalid fourteen.chars configuration"},
        {"16368,1,m,a.sys,a,b,1", 0, QUORDS_ERROR_BAD_CONFIGURATION,
         "Invalid (null) configuration"},
        {"16368,1,m,a.sys,a," + std::string(243, 'b') + ",1\r\n", 100, QUORDS_ERROR_PATH_TOO_LONG,
         "Path C:\\windows\\bbb"},
    };
    for (const auto& [lines, room, error, message] : cases) {
        load_with_lines(lines);
        for (Export* report : {quords_GetInfo, quords_GetInfoEx}) {
            EXPECT_EQ(Call(report, room).outcome, failure(error)) << lines;
            EXPECT_THAT(last_message(), HasSubstr(message));
        }
    }

    Payload without_lines;
    without_lines.remove("0pdc.txt");
    load_dll(write_package(without_lines));
    write_file(temp_folder() + "0pdc.txt", "16368,1,m,leftover,a,b,1\r\n");
    EXPECT_EQ(Call(quords_GetInfo, 100).outcome, failure(QUORDS_ERROR_FILE_PROCESSING));
    EXPECT_THAT(setup_log(), HasSubstr("failed open 0pdc.txt file.\n"));
}

TEST_F(Reports, NoneWritesWhereItHasNoRoom) {
    load_dll(built_package("vendor"));
    // Eight writable bytes, and then a page that is not.
    char* const pages =
        static_cast<char*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_TRUE(VirtualAlloc(pages, 0x1000, MEM_COMMIT, PAGE_READWRITE));
    for (Export* report :
         {quords_GetInfo, quords_GetInfoEx, quords_GetVendorInfo, quords_GetVendorInfoEx}) {
        EXPECT_EQ(outcome_of(report(pages, nullptr)), failure(QUORDS_ERROR_INVALID_PARAMETER));
        const Call tiny(report, 3);
        EXPECT_EQ(tiny.bytes, "###");
        for (char* buffer : {pages + 0x1000 - 8, pages + 0x1000}) {
            uint32_t size = 0x1000;
            EXPECT_EQ(outcome_of(report(buffer, &size)), kTooSmall);
            EXPECT_EQ(size, tiny.size);
        }
    }
    EXPECT_EQ(Call(quords_GetVendorInfo, 5).bytes, std::string("\0\0\0\0#", 5));
}

TEST_F(Reports, TheVendorReportsListThisPackagesOwnCabinet) {
    write_file(temp_folder() + "xnr.cab", cabinet_of({{"leftover.dll", ""}}));
    const Snapshot before;
    for (Export* report : {quords_GetVendorInfo, quords_GetVendorInfoEx}) {
        const Call none(report, 4);
        EXPECT_EQ(none.outcome, kSuccess);
        EXPECT_EQ(none.size, 0U);
        EXPECT_EQ(none.bytes, std::string(4, '\0'));
        EXPECT_EQ(Call(report, 0).outcome, kSuccess);
    }

    load_dll(built_package("vendor"));
    const uint32_t names = sizeof("quorvlib_37515.dll") + sizeof("YTRUrl.properties");
    EXPECT_THAT(
        files_of<quords_vendor_info>(fetch(quords_GetVendorInfo, names + 2 * 132)),
        ElementsAre(VendorFile("quorvlib_37515.dll", 0x0736), VendorFile("YTRUrl.properties", 0)));
    EXPECT_THAT(files_of<quords_vendor_info_ex>(fetch(quords_GetVendorInfoEx, names + 2 * 136)),
                ElementsAre(VendorFile("quorvlib_37515.dll", 0x0007'0036'04B0'0003),
                            VendorFile("YTRUrl.properties", 0)));
    EXPECT_EQ(Call(quords_GetVendorInfo, 1000).size, 1000U);
    EXPECT_THAT(before.changes(), IsEmpty());
}

TEST_F(Reports, AVendorMemberNeverLeavesTheWorkFolder) {
    write_file(temp_folder() + "victim.DLL", "theirs");
    const std::string long_name(140, 'n');
    load_with_vendor_cabinet(cabinet_of({
        {"..\\victim.DLL", versioned_file()},
        {"sub/../../victim.DLL", "no library"},
        {"C:program.exe", versioned_file()},
        {"folder.dll\\plain", versioned_file()},
        {"sub\\..", ""},
        {"nul", ""},
        {long_name, ""},
    }));
    const Snapshot before;
    const Call call(quords_GetVendorInfo, 2000);
    EXPECT_EQ(call.outcome, (Outcome{QUORDS_STATUS_SUCCESS, QUORDS_ERROR_PATH_TOO_LONG}))
        << "the record tells that members were passed over";
    EXPECT_THAT(files_of<quords_vendor_info>(call),
                ElementsAre(VendorFile("victim.DLL", 0x1703), VendorFile("victim.DLL", 0),
                            VendorFile("program.exe", 0), VendorFile("plain", 0),
                            VendorFile(long_name.substr(0, 127), 0)));
    EXPECT_EQ(read_file(temp_folder() + "victim.DLL"), "theirs");
    EXPECT_THAT(before.changes(), IsEmpty());

    // A name this short does not leave room for the count by itself.
    load_with_vendor_cabinet(cabinet_of({{"a", "text"}}));
    EXPECT_THAT(files_of<quords_vendor_info>(fetch(quords_GetVendorInfo, 4 + 132)),
                ElementsAre(VendorFile("a", 0)));

    load_with_vendor_cabinet("not a cabinet");
    EXPECT_EQ(Call(quords_GetVendorInfoEx, 1000).outcome, failure(QUORDS_ERROR_UNPACK_CABINET));
    EXPECT_THAT(last_message(), HasSubstr("unpack the file xnr.cab."));
}

}  // namespace
}  // namespace test
