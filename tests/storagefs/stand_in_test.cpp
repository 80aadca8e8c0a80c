// The whole storage road, down to a loaded driver.

#include <gtest/gtest.h>

#include "storagefs/library.h"
#include "storagefs/mft1_driver.h"
#include "storagefs/volume.h"
#include "tests/storagefs/volume_files.h"
#include "tests/support/stand_ins.h"

namespace storagefs::test {
namespace {

TEST(StorageDriver, KeepsAFileAcrossMounts) {
    EXPECT_EQ(vantry_ping_driver(), kNotFound);
    ::test::start_driver("cvwvantry");
    EXPECT_EQ(vantry_ping_driver(), kOk);
    ASSERT_EQ(vfs_register_driver(&mft1_driver), 0);

    // The tables and the file both run over the end of a zone.
    const vantry_zones zones = {{{301, 1, 0}, {65536, 0, 0}, {0, 0, 0}, {60000, 0, 0}}};
    ASSERT_EQ(vantry_set_zones(&zones), kOk);
    const std::string image = format({200, 16, 512});
    const auto size = static_cast<std::uint32_t>(image.size());
    vantry_volume* volume = nullptr;
    ASSERT_EQ(vantry_mount(&volume, 0, nullptr), kOk);
    ASSERT_EQ(vantry_block_write(volume, 0, size, nullptr, image.data()), kOk);
    ASSERT_EQ(vantry_unmount(volume), kOk);

    constexpr std::uint32_t kFullMount = kMountProbe | kMountCheck | kMountFileSystem;
    ASSERT_EQ(vantry_mount(&volume, kFullMount, "sixteen bytes.."), kOk);
    EXPECT_EQ(vantry_mkdir(volume, Path{7}, 0), kOk);
    EXPECT_EQ(put(volume, {7, 9}, pattern(100001)), kOk);
    ASSERT_EQ(vantry_unmount_commit(volume), kOk);

    ASSERT_EQ(vantry_mount(&volume, kFullMount | kMountReadOnly, nullptr), kOk);
    EXPECT_EQ(volume->zones[0].flag, 1U);
    EXPECT_EQ(get(volume, {7, 9}), (Contents{kOk, pattern(100001)}));
    EXPECT_EQ(vantry_unmount(volume), kOk);
}

}  // namespace
}  // namespace storagefs::test
