#include <gmock/gmock.h>

#include <array>

#include "cvwcommon/process_flags.h"
#include "cvwcommon/registry/registry.h"
#include "drivers/vantry/vantry_device.h"
#include "drivers/vantry/vantry_storage.h"
#include "drivers/vantry/vantry_unload.h"
#include "tests/drivers/fake_drivers.h"
#include "tests/support/fake_windows.h"
#include "tests/support/registry.h"

namespace quords {
namespace {

using namespace std::string_literals;
using test::key_exists;
using test::set_dword;
using testing::Each;
using testing::ElementsAre;

class VantryDevice : public testing::Test {
protected:
    static constexpr char kNtDevice[] = R"(\\.\Global\CvwVantry)";

    // The driver answers for as long as its refusal is no error.
    void load(const char* device = kNtDevice) {
        drivers.refusal = ERROR_SUCCESS;
        drivers.devices = {{device, [this](auto&) {
                                return drivers.refusal == ERROR_SUCCESS ? std::optional(answer)
                                                                        : std::nullopt;
                            }}};
    }

    test::FakeDrivers drivers;
    std::string answer;
};

TEST_F(VantryDevice, StaysOpenUntilTheLastClose) {
    const auto is_open = [] { return Cvw_VantryIoctl(1, {}, {}) != VantryError::InvalidHandle; };
    EXPECT_EQ(Cvw_VantryOpen(), VantryError{2});
    load();
    EXPECT_EQ(Cvw_VantryOpen(), VantryError::None);
    {
        REPLACED(CreateFileA) not_again{test::failing(INVALID_HANDLE_VALUE, ERROR_BUSY)};
        EXPECT_EQ(Cvw_VantryOpen(), VantryError::None);
    }
    Cvw_VantryClose();
    EXPECT_TRUE(is_open());
    Cvw_VantryClose();
    EXPECT_FALSE(is_open());

    const test::FakeWindows windows(test::kWindows98);
    load(R"(\\.\CvwVantry)");
    EXPECT_EQ(Cvw_VantryOpenUncounted(), VantryError::None);
    Cvw_VantryClose();
    EXPECT_TRUE(is_open());
    EXPECT_EQ(Cvw_VantryOpen(), VantryError::None);
    Cvw_VantryClose();
}

TEST_F(VantryDevice, HandsOnNothingThatTheDriverDidNotAnswer) {
    load();
    ASSERT_EQ(Cvw_VantryOpen(), VantryError::None);
    std::string reply(8, '?');
    std::uint32_t returned = 0;
    answer = "abcd";
    EXPECT_EQ(Cvw_VantryIoctl(1, {}, std::as_writable_bytes(std::span(reply)), &returned),
              VantryError::None);
    EXPECT_EQ(reply, "abcd\0\0\0\0"s);
    EXPECT_EQ(returned, 4);

    for (const auto& [windows_error, code] : {std::pair{6U, 0x50001U}, {87, 22}, {1234, 0xFFFF}}) {
        drivers.refusal = windows_error;
        EXPECT_EQ(Cvw_VantryIoctl(1, {}, std::as_writable_bytes(std::span(reply)), &returned),
                  VantryError{code});
        EXPECT_THAT(reply, Each('\0'));
        EXPECT_EQ(returned, 0);
    }

    answer = "\1\0\0\0\2\0\0\0\3\0\0\0\4\0\5\0"s;
    std::array<std::uint32_t, 5> v{9, 9, 9, 9, 9};
    EXPECT_NE(Cvw_VantryGetVersion(&v[0], &v[1], &v[2], &v[3], &v[4]), VantryError::None);
    EXPECT_THAT(v, Each(9));
    drivers.refusal = ERROR_SUCCESS;
    EXPECT_EQ(Cvw_VantryGetVersion(&v[0], &v[1], &v[2], &v[3], &v[4]), VantryError::None);
    EXPECT_THAT(v, ElementsAre(1, 2, 3, 4, 5));
    Cvw_VantryClose();
}

TEST_F(VantryDevice, OnlyARefusalOrAClosedDeviceAsksForARestart) {
    const struct {
        bool loaded;
        DWORD error;
        bool restart, may_unload;
    } cases[] = {
        {true, ERROR_SUCCESS, false, true},
        {true, ERROR_INVALID_FUNCTION, false, true},
        {true, ERROR_BUSY, true, false},
        {false, ERROR_SUCCESS, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        drivers.devices.clear();
        if (c.loaded) {
            load();
        }
        drivers.refusal = c.error;
        process_flags = {};
        EXPECT_EQ(TryAllowVantryUnload(), c.may_unload);
        EXPECT_FALSE(process_flags.reboot_needed);
        EXPECT_EQ(qzks_AllowVantryUnload(), Status::Success);
        EXPECT_EQ(process_flags.reboot_needed, c.restart);
    }
}

TEST(RegistryTree, IsDeletedHoweverLongItsPathsAre) {
    // Level by level: Wine takes no ANSI path of this length in one call.
    std::string deep = "Software\\Tree";
    kvl::RegKey level = create_key(HKEY_LOCAL_MACHINE, deep.c_str(), KEY_WRITE);
    for (int depth = 0; depth < 8; ++depth) {
        const std::string longest_name(255, 'k');
        ASSERT_TRUE(create_key(level.get(), "side", KEY_WRITE));
        level = create_key(level.get(), longest_name.c_str(), KEY_WRITE);
        deep += '\\' + longest_name;
    }
    level.reset();
    set_dword("Software\\Tree2", "value", 1);

    {
        REPLACED(RegDeleteKeyA) anything{test::returning(ERROR_SUCCESS)};
        EXPECT_TRUE(qzks_RegDeleteTreeByName(HKEY_LOCAL_MACHINE, deep.substr(0, 559)));
        EXPECT_FALSE(qzks_RegDeleteTreeByName(HKEY_LOCAL_MACHINE, deep.substr(0, 560)));
        EXPECT_FALSE(qzks_RegDeleteTree(HKEY_LOCAL_MACHINE, ""));
    }
    {
        REPLACED(RegDeleteKeyA) denied{test::returning(ERROR_ACCESS_DENIED)};
        EXPECT_FALSE(qzks_RegDeleteTree(HKEY_LOCAL_MACHINE, "Software\\Tree"));
    }
    EXPECT_TRUE(qzks_RegDeleteTreeByName(HKEY_LOCAL_MACHINE, "Software\\Tree\\"));
    EXPECT_FALSE(key_exists("Software\\Tree"));
    EXPECT_TRUE(key_exists("Software\\Tree2"));
    EXPECT_TRUE(qzks_RegDeleteTree(HKEY_LOCAL_MACHINE, "Software\\Tree")) << "it is gone already";
}

struct NamedStorage : VantryStorage {
    std::uint32_t load() const override { return failure; }
    std::array<std::string, 2> data_keys() const override { return keys; }
    std::optional<MainEntry> main_entry() const override { return MainEntry{keys[0], keys[1]}; }

    std::uint32_t failure = 0;
    std::array<std::string, 2> keys;
};

TEST(VantryStorage, DeletesTheNamedKeysAndNeverTheirParent) {
    const std::string classes = "SOFTWARE\\Classes\\CLSID\\";
    for (const char* key : {"a\\entry", "a\\full\\below", "b\\below", "leaf"}) {
        set_dword(classes + key, "value", 1);
    }
    EXPECT_EQ(CleanVantryStorage(), 0);
    EXPECT_EQ(CleanMainVantry(), 1);

    NamedStorage storage;
    storage.keys = {"", "\\"};
    EXPECT_EQ(CleanVantryStorage(storage), 0);
    const std::pair<std::array<std::string, 2>, std::uint32_t> main_entries[] = {
        {{"", "leaf"}, 0xFFFF},
        {{"leaf", ""}, 0xFFFF},
        {{"missing", "entry"}, 0xFFFF},
        {{"a", "full"}, ERROR_ACCESS_DENIED},
        {{"a", "entry"}, 1},
    };
    for (const auto& [keys, result] : main_entries) {
        storage.keys = keys;
        EXPECT_EQ(CleanMainVantry(storage), result) << keys[0] << '/' << keys[1];
    }
    EXPECT_FALSE(key_exists(classes + "a\\entry"));

    storage.keys = {"a", "b"};
    storage.failure = 12;
    EXPECT_EQ(CleanVantryStorage(storage), 12);
    EXPECT_TRUE(key_exists(classes + "a\\full\\below"));
    storage.failure = 0;
    EXPECT_EQ(CleanVantryStorage(storage), 0);
    EXPECT_FALSE(key_exists(classes + "a") || key_exists(classes + "b"));
    EXPECT_TRUE(key_exists(classes + "leaf"));
}

}  // namespace
}  // namespace quords
