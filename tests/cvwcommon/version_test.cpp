#include <gmock/gmock.h>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/this_module.h"
#include "cvwcommon/versions/file_version.h"
#include "cvwcommon/versions/installed_version.h"
#include "cvwcommon/versions/version_strings.h"
#include "tests/support/files.h"
#include "tests/support/replace.h"

namespace quords {
namespace {

constexpr char kPlainFile[] = "C:\\plain.txt";

TEST(Versions, TheFixedRecordGivesWordsAndWholeVersions) {
    test::write_file("C:\\鍵.dll", test::read_file(module_file_name(nullptr)));
    EXPECT_EQ(qzks_GetFileVersionWord(L"C:\\鍵.dll"), 0x022C) << "1.300 carries";
    EXPECT_EQ(qzks_GetFileVersion64(L"C:\\鍵.dll"), 1ULL << 48 | 300ULL << 32 | 30910U << 16 | 4);
    EXPECT_EQ(version_word({.dwFileVersionMS = 0x01070067}), 0x0767);

    VS_FIXEDFILEINFO info{};
    EXPECT_TRUE(Cvw_GetFixedFileVersionW(nullptr, info));
    EXPECT_TRUE(Cvw_GetFixedFileVersionA(nullptr, info));
    EXPECT_EQ(info.dwFileVersionMS, 0x1012CU);

    test::write_file(kPlainFile, "text");
    EXPECT_FALSE(Cvw_GetFixedFileVersionA(kPlainFile, info));
    EXPECT_EQ(info.dwFileVersionMS, 0U);
    EXPECT_EQ(qzks_GetFileVersion64(L"C:\\missing.dll"), 0U);
}

TEST(Versions, StringsAreReadFromTheirOwnLanguageBlock) {
    std::string text = "old";
    EXPECT_TRUE(Cvw_GetCommentsString(nullptr, text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(Cvw_GetCompanyNameString(nullptr, text));
    EXPECT_EQ(text, "Company");
    test::write_file(kPlainFile, "text");
    EXPECT_FALSE(Cvw_GetProductVersionString(kPlainFile, text));

    char sized[16] = "";
    std::uint32_t size = 7;
    EXPECT_FALSE(Cvw_GetUsVersionString(nullptr, "CompanyName", sized, size));
    EXPECT_EQ(size, 8U);
    EXPECT_STREQ(sized, "");
    size = 12;
    EXPECT_TRUE(Cvw_GetUsVersionString(nullptr, "CompanyName", sized, size));
    EXPECT_EQ(size, 12U);
    EXPECT_STREQ(sized, "Company");
    EXPECT_FALSE(Cvw_GetUsVersionString(nullptr, "Comments", sized, size));
    EXPECT_EQ(size, 0U);

    EXPECT_EQ(Cvw_GetProductVersionNumber(nullptr), 704);
    EXPECT_EQ(Cvw_GetProductVersionPacked(nullptr), (7U << 24) + (103 << 16) + (30910 << 8) + 1);
}

TEST(Versions, OddVersionTextsAreReadAsFarAsTheyGo) {
    EXPECT_EQ(qzks_GetDriversVersion(), 0U);
    EXPECT_THAT(last_error().message.data(),
                testing::StartsWith("Could not load quords_windows_x64.dll OS"));
    REPLACED(GetModuleHandleA) loaded{[](const char* name) {
        return GetModuleHandleA(
            testing::Value(name, testing::StrEq("quords_windows_x64.dll")) ? nullptr : name);
    }};
    EXPECT_EQ(qzks_GetDriversVersion(), 0x70067U);

    const struct {
        std::string text;
        std::uint32_t drivers;
        std::uint32_t packed;
    } cases[] = {
        {"7", 0, 0x07000000},
        {"1.2b.3", 0x10002, 0x01020000},
        {"1..3.4.5", 0x10000, 0x01000304},
        {"2.65537", 0x20001, 0x02010000},
        {"1." + std::string(58, '0'), 0, 0},
    };
    for (const auto& [text, drivers, packed] : cases) {
        SCOPED_TRACE(text);
        REPLACED(VerQueryValueA) resource{[&](const void*, const char*, void** value, UINT* size) {
            *value = const_cast<char*>(text.c_str());
            *size = static_cast<UINT>(text.size() + 1);
            return TRUE;
        }};
        EXPECT_EQ(qzks_GetDriversVersion(), drivers);
        EXPECT_EQ(Cvw_GetProductVersionPacked(nullptr), packed);
    }
}

std::string vxd_file(char high, char low) {
    std::string file = "MZ" + std::string(126, '\x1A');
    file.replace(60, 4, {100, 0, 0, 0});
    file.replace(100, 2, "LE");
    file.replace(112, 4, {low, 0, high, 0});
    return file;
}

TEST(Versions, AVirtualDeviceDriverHasItsVersionInItsHeader) {
    const std::pair<std::string, std::uint16_t> cases[] = {
        {vxd_file(2, 0x31), 0x0231},
        {vxd_file(1, 0x31), 0x0100 + 31},
        {vxd_file(0, 0), 0x011E},
        {vxd_file(2, 1).replace(0, 1, "Z"), 0},
        {vxd_file(2, 1).replace(100, 1, "P"), 0},
        {vxd_file(2, 1).replace(63, 1, "\xFF"), 0},
        {vxd_file(2, 1).substr(0, 115), 0},
    };
    for (const auto& [content, expected] : cases) {
        test::write_file("C:\\driver.vxd", content);
        qzks_ClearLastError();
        EXPECT_EQ(qzks_GetInstalledFileVersion("C:\\driver.vxd"), expected);
        EXPECT_EQ(last_error().code, expected != 0 ? Error::None : Error::PathTooLong);
    }
    EXPECT_EQ(last_error().source, SourceGroup::QzkInst);

    test::write_file("C:\\program.VXD", test::read_file(module_file_name(nullptr)));
    EXPECT_EQ(qzks_GetInstalledFileVersion("C:\\program.VXD"), 0x022C);
}

}  // namespace
}  // namespace quords
