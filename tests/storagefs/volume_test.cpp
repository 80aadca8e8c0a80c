// The volume layer and its MFT1 adapter, on a storage device that can misbehave.

#include "storagefs/volume.h"

#include <gtest/gtest.h>

#include <functional>

#include "storagefs/mft1_driver.h"
#include "tests/storagefs/volume_files.h"
#include "tests/support/heap_watch.h"
#include "tests/support/replace.h"

namespace storagefs::test {
namespace {

using Words = std::vector<std::uint32_t>;

constexpr DWORD kRead = 0x857A0004;
constexpr DWORD kWrite = 0x857A0008;
constexpr DWORD kCommitZones = 0x857A0014;
constexpr DWORD kGetZones = 0x857A0018;
constexpr DWORD kMountParameter = 0x857A0044;

constexpr vfs_status kDeviceIo = 0x50008;
constexpr std::uint32_t kFullMount = kMountProbe | kMountCheck | kMountFileSystem;
constexpr Geometry kGeometry{100, 4, 16};

class Volume : public testing::Test {
protected:
    Volume() { vfs_register_driver(&mft1_driver); }

    void load(const std::string& image) {
        bytes_ = image;
        const auto size = static_cast<std::uint32_t>(image.size());
        zones_ = {5, 0x80000000, 11, 0, 0x7FFFFFFF, 12, size - 6, 0, 13, 1, 0, 14};
    }

    Words zones_;
    std::string bytes_;
    bool open_ = false;
    DWORD failing_code_ = 0;
    // May change the count of a transfer's reply, and the size of any reply.
    std::function<void(std::uint32_t& count, DWORD& returned)> tamper_;
    // Each request: code, input and output length, then a transfer's header or else all the input.
    std::vector<Words> requests_;
    vantry_volume* volume_ = nullptr;

private:
    void transfer(DWORD code, const Words& header, const char* input, char* output,
                  DWORD& returned) {
        std::uint32_t offset = header[1];
        std::uint32_t count = header[2];
        ASSERT_LE(offset + count, zones_.at(header[0] * 3));
        for (std::uint32_t zone = 0; zone < header[0]; ++zone) {
            offset += zones_[zone * 3];
        }
        if (code == kRead) {
            bytes_.copy(output + 16, count, offset);
        } else {
            bytes_.replace(offset, count, input + 16, count);
        }
        returned = code == kRead ? 16 + count : 16;
        if (tamper_) {
            tamper_(count, returned);
        }
        std::memcpy(output, Words{header[0], header[1], count, 0}.data(), 16);
    }

    BOOL answer(DWORD code, const void* input, DWORD input_length, void* output,
                DWORD output_length, DWORD& returned) {
        const bool moves_data = code == kRead || code == kWrite;
        const auto* const first = static_cast<const std::uint32_t*>(input);
        const Words words(first, first + (moves_data ? 4 : input_length / 4));
        requests_.push_back({code, input_length, output_length});
        std::copy(words.begin(), words.end(), std::back_inserter(requests_.back()));
        if (!open_ || code == failing_code_) {
            SetLastError(open_ ? ERROR_IO_DEVICE : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (moves_data) {
            transfer(code, words, static_cast<const char*>(input), static_cast<char*>(output),
                     returned);
        } else if (code == kGetZones) {
            returned = static_cast<DWORD>(zones_.size() * 4);
            std::memcpy(output, zones_.data(), returned);
        }
        return TRUE;
    }

    REPLACED(CreateFileA) create_{[this](auto...) -> HANDLE {
        open_ = true;
        return this;
    }};
    REPLACED(CloseHandle) close_{[this](HANDLE handle) -> BOOL {
        open_ = open_ && handle != this;
        return handle == this || CloseHandle(handle);
    }};
    REPLACED(DeviceIoControl) control_{[this](HANDLE, DWORD code, void* input, DWORD input_length,
                                              void* output, DWORD output_length, DWORD* returned,
                                              OVERLAPPED*) {
        return answer(code, input, input_length, output, output_length, *returned);
    }};
};

TEST_F(Volume, SplitsTransfersIntoPiecesAndAtZoneEnds) {
    zones_ = {70100, 0, 0, 0, 0, 0, 3, 0, 0, 50, 0, 0};
    bytes_ = pattern(70153);
    ASSERT_EQ(vantry_mount(&volume_, 0, nullptr), kOk);
    std::string buffer(70000, 0);
    std::uint32_t count = 1;
    requests_.clear();

    EXPECT_EQ(vantry_block_read(volume_, 0, 0, &count, buffer.data()), kOk);
    EXPECT_EQ(count, 0U);
    EXPECT_EQ(vantry_block_read(volume_, 1, 70000, &count, buffer.data()), kOk);
    EXPECT_EQ(buffer.substr(0, count), bytes_.substr(1, 70000));
    EXPECT_EQ(vantry_block_write(volume_, 70095, 17, &count, "across three ends"), kOk);
    EXPECT_EQ(bytes_.substr(70095, count), "across three ends");
    EXPECT_EQ(vantry_block_read(volume_, 70150, 10, &count, buffer.data()), kOk);
    EXPECT_EQ(count, 3U);
    EXPECT_EQ(vantry_block_write(volume_, 70153, 1, &count, "x"), kOk);
    EXPECT_EQ(count, 0U);
    EXPECT_EQ(requests_, (std::vector<Words>{{kRead, 16, 16 + 32768, 0, 1, 32768, 0},
                                             {kRead, 16, 16 + 32768, 0, 32769, 32768, 0},
                                             {kRead, 16, 16 + 4464, 0, 65537, 4464, 0},
                                             {kWrite, 16 + 8, 16, 0, 70095, 5, 0},
                                             {kWrite, 16 + 8, 16, 2, 0, 3, 0},
                                             {kWrite, 16 + 16, 16, 3, 0, 9, 0},
                                             {kRead, 16, 16 + 8, 3, 47, 3, 0}}));
}

TEST_F(Volume, DistrustsTheCountsOfTheDevice) {
    load(format(kGeometry));
    ASSERT_EQ(vantry_mount(&volume_, kFullMount, nullptr), kOk);
    ASSERT_EQ(put(volume_, {1}, "contents"), kOk);
    std::string buffer = "--------";
    std::uint32_t count = 0;

    tamper_ = [](std::uint32_t& claimed, DWORD& returned) { ++claimed, ++returned; };
    EXPECT_EQ(vantry_block_read(volume_, 0, 4, &count, buffer.data()), kIoError);
    EXPECT_EQ(vantry_block_write(volume_, 20, 4, &count, "four"), kIoError);
    EXPECT_EQ(count, 0U);
    tamper_ = [](std::uint32_t&, DWORD& returned) { --returned; };
    EXPECT_EQ(vantry_block_read(volume_, 0, 4, &count, buffer.data()), kIoError);
    EXPECT_EQ(buffer, "--------");

    // A short transfer is a result for the byte range, and a failure for the file system.
    tamper_ = [](std::uint32_t& claimed, DWORD&) { --claimed; };
    EXPECT_EQ(vantry_block_read(volume_, 0, 8, &count, buffer.data()), kOk);
    EXPECT_EQ(buffer, "1TFM----");
    EXPECT_EQ(vantry_block_write(volume_, 20, 4, &count, "four"), kOk);
    EXPECT_EQ(count, 3U);
    EXPECT_EQ(get(volume_, {1}).status, kIoError);
    EXPECT_EQ(put(volume_, {1}, "x", 0), kIoError);

    tamper_ = nullptr;
    failing_code_ = kRead;
    EXPECT_EQ(vantry_block_read(volume_, 0, 4, nullptr, buffer.data()), kDeviceIo);
    EXPECT_EQ(get(volume_, {1}).status, kOtherFailure);
}

TEST_F(Volume, MountsAsTheFlagsAskAndLeavesNothingBehind) {
    const std::string sound = format(kGeometry);
    const std::string foreign = "MFT1" + sound.substr(4);
    std::string damaged = sound;
    poke16(damaged, Geometry::link(1), 101);
    const struct {
        std::string image;
        std::uint32_t flags;
        DWORD failing_code;
        vfs_status expected;
    } cases[] = {
        {sound, kFullMount, 0, kOk},
        {sound, kMountFileSystem, 0, kUnknownFileSystem},
        {foreign, kMountProbe, 0, kOk},
        {foreign, kMountProbe | kMountCheck, 0, kUnknownFileSystem},
        {sound.substr(0, 11), kMountProbe | kMountFileSystem, 0, kUnknownFileSystem},
        {sound.substr(0, 500), kMountProbe | kMountFileSystem, 0, kDamagedVolume},
        {damaged, kMountProbe | kMountFileSystem, 0, kOk},
        // The check reads a link out of range as the mount does, past it.
        {damaged, kMountProbe | kMountCheck, 0, kOk},
        {sound.substr(0, 500), kMountProbe | kMountCheck, 0, kDamagedVolume},
        {sound, 0, kGetZones, kDeviceIo},
        {sound, 0, kMountParameter, kDeviceIo},
        {sound, kMountProbe, kRead, kDeviceIo},
    };
    const ::test::HeapWatch heap;
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        load(test.image);
        failing_code_ = test.failing_code;
        ASSERT_EQ(vantry_mount(&volume_, test.flags, "sixteen bytes.."), test.expected);
        if (test.expected == kOk) {
            EXPECT_TRUE(open_);
            EXPECT_EQ(vantry_unmount(volume_), kOk);
        }
        EXPECT_FALSE(open_);
        EXPECT_EQ(heap.live_blocks(), 0U);
    }

    load(sound);
    failing_code_ = 0;
    ASSERT_EQ(vantry_mount(&volume_, kMountProbe | kMountCheck, nullptr), kOk);
    vfs_statfs space{};
    EXPECT_EQ(put(volume_, {1}, ""), kInvalidArgument);
    EXPECT_EQ(vantry_statfs(volume_, &space), kInvalidArgument);
    vantry_unmount(volume_);

    ASSERT_EQ(vantry_mount(&volume_, kFullMount | kMountReadOnly, nullptr), kOk);
    EXPECT_EQ(put(volume_, {1}, ""), kReadOnly);
    int driver = 0;
    EXPECT_EQ(vantry_probe(volume_, &driver, &space.magic), kInvalidArgument);
    vantry_unmount(volume_);
    EXPECT_EQ(heap.live_blocks(), 0U);
}

TEST_F(Volume, SurvivesEachFailedAllocation) {
    const auto session = [this] {
        vfs_status status = vantry_mount(&volume_, kFullMount, nullptr);
        if (status != kOk) {
            return status;
        }
        vantry_dir* dir = nullptr;
        if ((status = put(volume_, {1}, pattern(40))) == kOk &&
            (status = vantry_opendir(volume_, Path{}, &dir)) == kOk) {
            vantry_closedir(dir);
        }
        vantry_unmount(volume_);
        return status;
    };
    ::test::HeapWatch heap;
    int granted = 0;
    do {
        load(format(kGeometry));
        heap.fail_after(granted++);
        const vfs_status status = session();
        EXPECT_EQ(status, heap.has_failed() ? kOutOfMemory : kOk) << granted;
        EXPECT_EQ(heap.live_blocks(), 0U) << granted;
        EXPECT_FALSE(open_);
    } while (heap.has_failed());
    EXPECT_GT(granted, 20);
}

TEST_F(Volume, CarriesZoneTablesBothWays) {
    load(pattern(16));
    ASSERT_EQ(vantry_mount(&volume_, 0, "sixteen bytes.."), kOk);
    EXPECT_EQ(requests_.at(1),
              (Words{kMountParameter, 16, 0, 0x74786973, 0x206E6565, 0x65747962, 0x002E2E73}));
    const vantry_zones zones = volume_->zones;
    EXPECT_EQ((Words{zones[0].size, zones[0].flag, zones[1].flag, zones[3].reported}),
              (Words{5, 1, 0, 14}));

    failing_code_ = kCommitZones;
    EXPECT_EQ(vantry_unmount_commit(volume_), kDeviceIo);
    failing_code_ = 0;
    requests_.clear();
    EXPECT_EQ(vantry_signal_0c() | vantry_signal_88() | vantry_signal_8c(), kOk);
    EXPECT_EQ(vantry_unmount_commit(volume_), kOk);
    EXPECT_EQ(vantry_set_zones(&zones), kOk);
    EXPECT_FALSE(open_);
    EXPECT_EQ(requests_, (std::vector<Words>{
                             {0x857A000C, 0, 0},
                             {0x857A0088, 0, 0},
                             {0x857A008C, 0, 0},
                             {kCommitZones, 48, 0, 5, 0x80000000, 0, 0, 0, 0, 10, 0, 0, 1, 0, 0},
                             {0x857A0010, 48, 0, 5, 0x80000000, 0, 0, 0, 0, 10, 0, 0, 1, 0, 0}}));

    zones_.pop_back();
    EXPECT_EQ(vantry_mount(&volume_, 0, nullptr), kIoError);
}

TEST_F(Volume, RegistryHoldsTwoFileSystemsAndProbesThemInOrder) {
    vfs_driver_ops second = mft1_driver;
    second.probe = [](vantry_volume*, std::uint32_t* magic) { return *magic = 2, kOk; };
    vfs_driver_ops third = mft1_driver;
    third.probe = [](vantry_volume*, std::uint32_t*) { return kIoError; };
    EXPECT_EQ(vfs_register_driver(&second), 1);
    EXPECT_EQ(vfs_register_driver(&mft1_driver), 0);
    EXPECT_EQ(vfs_register_driver(&third), kNoDriver);

    load(format(kGeometry));
    ASSERT_EQ(vantry_mount(&volume_, kMountProbe, nullptr), kOk);
    EXPECT_EQ(volume_->driver, 0);

    vfs_driver_ops altered = mft1_driver;
    altered.check = nullptr;
    EXPECT_EQ(vfs_unregister_driver(&altered), kOtherFailure);
    EXPECT_EQ(vfs_unregister_driver(&mft1_driver), kOk);
    int driver = 0;
    std::uint32_t magic = 0;
    EXPECT_EQ(vantry_probe(volume_, &driver, &magic), kOk);
    EXPECT_EQ(driver, 1);
    EXPECT_EQ(magic, 2U);
    EXPECT_EQ(vfs_register_driver(&third), 0);
    EXPECT_EQ(vantry_probe(volume_, &driver, &magic), kIoError);
}

TEST_F(Volume, TranslatesFlagsRecordsAndStatuses) {
    load(format(kGeometry));
    ASSERT_EQ(vantry_mount(&volume_, kFullMount, nullptr), kOk);
    ASSERT_EQ(vantry_mkdir(volume_, Path{7}, 0x1A), kOk);
    vantry_file* file = nullptr;
    std::uint32_t position = 0;
    ASSERT_EQ(vantry_open(volume_, Path{7, 8}, 0xA5, &file), kOk);
    EXPECT_EQ(vantry_seek(file, 17, 0), kOk);
    EXPECT_EQ(vantry_write(file, "x", 1, nullptr), kOk);
    EXPECT_EQ(vantry_tell(file, &position), kOk);
    EXPECT_EQ(position, 18U);
    vantry_close(file);
    EXPECT_EQ(get(volume_, {7, 8}).bytes, std::string(17, '?') + "x");
    // Bit 4 asks for no write access, which refuses creation but no write.
    EXPECT_EQ(put(volume_, {7, 8}, "x", 0x30), kInvalidArgument);
    EXPECT_EQ(put(volume_, {7, 8}, "y", 0x10), kOk);
    EXPECT_EQ(get(volume_, {7, 8}).bytes, "y" + std::string(16, '?') + "x");

    vfs_stat record{0, 0xFFFFFFFF};
    EXPECT_EQ(vantry_stat(volume_, Path{7, 8}, &record), kOk);
    EXPECT_EQ((Words{record.number, record.attributes}), (Words{8, 0xE5000012}));
    vfs_statfs space{};
    EXPECT_EQ(vantry_statfs(volume_, &space), kOk);
    EXPECT_EQ((std::bit_cast<std::array<std::uint32_t, 6>>(space)),
              (std::array<std::uint32_t, 6>{0x4D465431, 16, 100, 98, 4, 2}));

    ASSERT_EQ(put(volume_, {9}, "abc"), kOk);
    vantry_dir* dir = nullptr;
    ASSERT_EQ(vantry_opendir(volume_, Path{}, &dir), kOk);
    for (int pass = 0; pass < 2; ++pass, vantry_rewinddir(dir)) {
        Words listed;
        for (const vfs_stat* next = nullptr; vantry_readdir(dir, &next) == kOk && next;) {
            listed.insert(listed.end(), {next->number, next->attributes});
        }
        EXPECT_EQ(listed, (Words{7, 0x1A000000, 9, 3}));
    }
    vantry_closedir(dir);

    EXPECT_EQ(vantry_mkdir(volume_, Path{10}, 0), kOk);
    EXPECT_EQ(vantry_mkdir(volume_, Path{11}, 0), kNoSpace);
    EXPECT_EQ(vantry_opendir(volume_, Path{9}, &dir), kNotDirectory);
    EXPECT_EQ(vantry_rmdir(volume_, Path{7}), kNotEmpty);
    EXPECT_EQ(vantry_unlink(volume_, Path{7, 8}), kOk);
    EXPECT_EQ(vantry_rmdir(volume_, Path{7}), kOk);
    EXPECT_EQ(vantry_stat(volume_, Path{7}, &record), kNotFound);
}

TEST_F(Volume, MapsTheClustersInUse) {
    std::string image = format(kGeometry);
    for (const std::uint32_t cluster : {1U, 3U, 10U, 100U}) {
        poke16(image, Geometry::link(cluster), cluster);
    }
    load(image);
    ASSERT_EQ(vantry_mount(&volume_, kFullMount, nullptr), kOk);

    constexpr std::uint32_t kUntouched = 0xEEEEEEEE;
    const Words refused(4, kUntouched);
    const struct {
        std::uint32_t code;
        Words input;
        std::uint32_t output_length;
        vfs_status expected;
        Words output;
    } cases[] = {
        {1, {}, 12, kOk, {0, 100, 0xEEEEEE05, kUntouched}},
        {1, {2}, 16, kOk, {2, 98, 0x00000081, 0xEEEEEE00}},
        {1, {91}, 16, kOk, {91, 9, 0xEEEE0100, kUntouched}},
        {1, {100}, 16, kOk, {100, 0, kUntouched, kUntouched}},
        {1, {101}, 16, kBeyondLastCluster, refused},
        {1, {}, 11, kInvalidArgument, refused},
        {1, {0, 0}, 16, kInvalidArgument, refused},
        {0, {}, 16, kUnknownControlCode, refused},
        {2, {}, 16, kNotSupported, refused},
        {3, {}, 16, kNotSupported, refused},
        {4, {}, 16, kUnknownControlCode, refused},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        Words output(4, kUntouched);
        EXPECT_EQ(vantry_control(volume_, test.code, test.input.empty() ? nullptr : &test.input[0],
                                 static_cast<std::uint32_t>(test.input.size() * 4), output.data(),
                                 test.output_length),
                  test.expected);
        EXPECT_EQ(output, test.output);
    }
}

}  // namespace
}  // namespace storagefs::test
