#include "cvwcommon/registry/registry.h"

#include <gmock/gmock.h>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/process_flags.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/installation_record.h"
#include "cvwcommon/registry/registry_search.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/replace.h"

namespace quords {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

auto is_registry_error(const std::string& name, int windows_error) {
    return StartsWith("Accessing the " + name + " registry Key generated the " +
                      std::to_string(windows_error) + " Windows error");
}

const char* message() {
    return last_error().message.data();
}

TEST(Registry, WritesCreateTheSubkeyAndAFailureNamesWhatFailed) {
    process_flags.verbose_log = true;
    open_setup_log();
    EXPECT_EQ(qzks_RegSetDword("Software", "A\\B", "number", 7), Status::Success);
    EXPECT_THAT(test::setup_log(), HasSubstr("]create  key A\\B success "));
    EXPECT_EQ(qzks_RegSetString("Software", "A\\B", "text", "ab"), Status::Success);
    EXPECT_TRUE(qzks_RegCreateDword("Software\\New", "C", "number", 8));
    EXPECT_EQ(test::get_dword("Software\\A\\B", "number"), 7U);
    EXPECT_EQ(test::get_value("Software\\A\\B", "text", REG_SZ), std::string("ab\0", 3));
    EXPECT_EQ(test::get_dword("Software\\New\\C", "number"), 8U);

    EXPECT_EQ(qzks_RegDeleteValue("Software\\A\\B", "text"), Status::Success);
    EXPECT_EQ(test::get_string("Software\\A\\B", "text"), std::nullopt);
    EXPECT_EQ(qzks_RegDeleteValue("Software\\A\\B", "text"), Status::Success);
    EXPECT_EQ(qzks_RegDeleteValue("Software\\None", "text"), Status::Failure);
    EXPECT_THAT(message(), is_registry_error("Software\\None", 2));

    REPLACED(RegDeleteValueA) stays{test::returning(ERROR_ACCESS_DENIED)};
    EXPECT_EQ(qzks_RegDeleteValue("Software\\A\\B", "number"), Status::Failure);

    const auto both_writes_fail_at = [](const char* root, const char* name, int error) {
        EXPECT_EQ(qzks_RegSetDword(root, "Sub", "value", 1), Status::Failure);
        EXPECT_THAT(message(), is_registry_error(name, error));
        qzks_ClearLastError();
        EXPECT_EQ(qzks_RegSetString(root, "Sub", "value", ""), Status::Failure);
        EXPECT_THAT(message(), is_registry_error(name, error));
    };
    both_writes_fail_at("Software\\Missing", "Software\\Missing", 2);
    REPLACED(RegSetValueExA) full{test::returning(ERROR_DISK_FULL)};
    both_writes_fail_at("Software", "value", 112);
    EXPECT_FALSE(qzks_RegCreateDword("Software", "Sub", "value", 1));
    REPLACED(RegCreateKeyExA) denied{test::returning(ERROR_ACCESS_DENIED)};
    both_writes_fail_at("Software", "Sub", 5);
    EXPECT_FALSE(qzks_RegCreateDword("Software", "Sub", "value", 1));
}

TEST(Registry, TheInstallationRecordIsReadWhateverItsNeighboursAre) {
    std::uint32_t value = 77;
    std::array<char, 8> version{'x'};
    std::array<char, 8> package{'x'};
    EXPECT_EQ(qzks_RegReadDword(kSoftwareKey, kInstallerSubkey, "InstCount", value),
              Status::Success);
    EXPECT_EQ(value, 77U);
    EXPECT_EQ(qzks_GetInstCount(), 0U);
    EXPECT_FALSE(qzks_IsNewerInstalled());
    EXPECT_FALSE(qzks_ReadInstallerVersions(version, package));
    EXPECT_EQ(std::string(version.data()) + package.data(), "");

    test::set_string(kInstallerKey, "a.inf", std::string(300, 'x'));
    test::set_string(kInstallerKey, std::string(300, 'b').c_str(), "");
    EXPECT_EQ(qzks_RegReadDword(kSoftwareKey, kInstallerSubkey, "InstCount", value),
              Status::Success);
    EXPECT_EQ(value, 0U);
    EXPECT_EQ(qzks_SetInstCount(3), Status::Success);
    EXPECT_EQ(qzks_GetInstCount(), 3U);
    test::set_string(kInstallerKey, "InstCount", "abc");
    EXPECT_EQ(qzks_GetInstCount(), 0x636261U);

    const std::pair<std::string, std::uint32_t> versions[] = {
        {"", 0},
        {"7", 7},
        {"8.0", 0x80000},
        {"7.104." + std::string(200, '0'), 0x70068},
        {kFullVersionText, kPackageVersion},
    };
    for (const auto& [text, expected] : versions) {
        test::set_value(kInstallerKey, "Version", REG_SZ, text);
        EXPECT_EQ(registered_version(), expected) << text;
        EXPECT_EQ(qzks_IsNewerInstalled(), expected > kPackageVersion) << text;
    }
    EXPECT_EQ(qzks_RegReadVersion(kSoftwareKey, kInstallerSubkey, "version"), 0U);
    test::set_string(kInstallerKey, "DrvPkgVersion", "7.92");
    EXPECT_TRUE(qzks_ReadInstallerVersions(version, package));
    EXPECT_STREQ(version.data(), "7.103.9");
    EXPECT_STREQ(package.data(), "7.92");
}

TEST(Registry, DeletingAPathStopsAtAParentThatStillHoldsSomething) {
    const auto delete_path = [] {
        test::set_dword("Software\\A\\B\\C\\D", "ours", 1);
        return qzks_RegDeleteKeyPath("Software", "A\\B\\C\\D");
    };
    test::set_dword("Software\\A\\B", "theirs", 1);
    EXPECT_EQ(delete_path(), Status::Failure);
    EXPECT_FALSE(test::key_exists("Software\\A\\B\\C"));
    EXPECT_EQ(test::get_dword("Software\\A\\B", "theirs"), 1U);

    test::delete_key("Software\\A");
    test::set_dword("Software\\A\\B\\Theirs", "value", 1);
    open_setup_log();
    EXPECT_EQ(delete_path(), Status::Failure);
    EXPECT_THAT(
        test::setup_log(),
        HasSubstr("ERROR: deleting regkey A\\B failed with error 5. Probably subkeys exist."));
    EXPECT_EQ(qzks_RegDeleteKey("Software\\A", "B"), Status::Failure);
    EXPECT_EQ(last_error().code, Error::None);

    EXPECT_EQ(qzks_RegDeleteKey("Software\\A\\B", "Theirs"), Status::Success);
    EXPECT_EQ(qzks_RegDeleteKey("Software\\A\\B", "Theirs"), Status::Success);
    EXPECT_EQ(delete_path(), Status::Success);
    EXPECT_FALSE(test::key_exists("Software\\A"));

    EXPECT_EQ(qzks_RegDeleteKeyPath("Software", "A\\B"), Status::Success);
    EXPECT_EQ(qzks_RegDeleteKeyPath("Software\\A", "B"), Status::Failure);
    EXPECT_THAT(message(), is_registry_error("Software\\A", 2));
}

TEST(Registry, AProductIsFoundByItsExactNameAndRemovedByTheSystemsOwnInstaller) {
    const std::string products = "Software\\Products";
    test::set_string(products + "\\1", "ProductName", "tool");
    test::set_value(products + "\\2", "ProductName", REG_EXPAND_SZ, {"Tool\0", 5});
    test::set_string(products + "\\3", "ProductName", "Tool");
    test::set_string(products + "\\3\\SourceList", "PackageName", "tool.msi");

    std::string text;
    EXPECT_TRUE(qzks_RegFindValue(products.c_str(), "1", "ProductName", text));
    EXPECT_EQ(text, "tool");
    EXPECT_FALSE(qzks_RegFindValue(products.c_str(), "1", "productname", text));
    EXPECT_FALSE(qzks_RegFindValue(products.c_str(), "1", nullptr, text));
    EXPECT_FALSE(qzks_RegFindValue(products.c_str(), "9", "ProductName", text));
    EXPECT_EQ(last_error().code, Error::Registry);

    std::vector<std::string> started;
    REPLACED(CreateProcessA) start{[&](const char* program, char* command_line, auto...) {
        started.push_back(std::string(program) + " | " + command_line);
        return FALSE;
    }};
    for (const char* source : {"no folder", "n;1;D:\\a\" /qf \"", "n;1;D:\\my setup"}) {
        test::set_string(products + "\\3\\SourceList", "LastUsedSource", source);
        qzks_MsiUninstallProduct(HKEY_LOCAL_MACHINE, products.c_str(), "Other");
        qzks_MsiUninstallProduct(HKEY_LOCAL_MACHINE, products.c_str(), "Tool");
    }
    EXPECT_THAT(
        started,
        testing::ElementsAre(
            R"(C:\windows\system32\msiexec.exe | msiexec.exe /x "D:\my setup\tool.msi" /qn)"));
}

}  // namespace
}  // namespace quords
