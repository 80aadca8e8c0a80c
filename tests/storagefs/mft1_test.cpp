// The MFT1 core on sound volumes: the bytes it stores, what it asks of the device, what it refuses.

#include <gtest/gtest.h>

#include "storagefs/mft1/mount.h"
#include "tests/storagefs/memory_volume.h"

namespace storagefs::test {
namespace {

using namespace std::string_literals;
using Accesses = std::vector<Access>;

// Checks the core against fixed expectations: exact bytes in the image, exact device accesses in
// order, and the status of refused calls. Each test builds its own MemoryVolume, drives it by path
// or through an open file, and then looks at what it answers, holds and has logged. The access
// logs are cleared after the setup, so an expected list covers only the calls in question. Image
// ranges become hex text, so that a mismatch can be read field by field.
std::string hex(const MemoryVolume& volume, std::uint32_t offset, std::uint32_t length) {
    std::string text;
    for (const unsigned char byte : volume.image.substr(offset, length)) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 15];
    }
    return text;
}

// The fields of the first `count` entries: number, first, flags, size, reserved, back and next.
std::vector<std::string> entries(const MemoryVolume& volume, const Geometry& geometry,
                                 std::uint32_t count) {
    std::vector<std::string> rows(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        std::uint32_t offset = geometry.entry(index);
        for (const std::uint32_t length : {4U, 2U, 1U, 3U, 2U, 2U, 2U}) {
            rows[index] += (rows[index].empty() ? "" : " ") + hex(volume, offset, length);
            offset += length;
        }
    }
    return rows;
}

TEST(Mft1, StoresTheDocumentedBytes) {
    constexpr Geometry kGeometry{5, 8, 32768};
    MemoryVolume volume(kGeometry);
    // Attribute bits beyond the low four must not reach the flags.
    ASSERT_EQ(volume.open({7}, kOpenCreate, 0xF5).write(pattern(0x010203)), kOk);
    ASSERT_EQ(volume.mkdir({0x01020309}, 0xFA), kOk);
    ASSERT_EQ(volume.put({0x01020309, 1}, "x"), kOk);
    ASSERT_EQ(volume.mkdir({0x01020309, 2}), kOk);
    // Each link takes two bytes, low byte first. The 66051 bytes need three clusters of 32768: 1
    // leads to 2, 2 to 3, and 3 ends the chain by naming itself. Cluster 4 is a chain of one, and
    // cluster 5 is free with 0.
    EXPECT_EQ(hex(volume, Geometry::link(1), 10), "02000300030004000000");
    EXPECT_EQ(volume.image.substr(kGeometry.data(1), 0x010204), pattern(0x010203) + "?");
    // The size has its high byte first and then the low two, low byte first, so 0x010203 reads
    // 010302. The last entry of a list names itself as next, an empty directory names itself as
    // first, and a first child's back is its parent.
    EXPECT_EQ(
        entries(volume, kGeometry, 4),
        (std::vector{
            "07000000 0100 a5 010302 0000 0000 0100"s, "09030201 0200 ca 000000 0000 0000 0100"s,
            "01000000 0400 a0 000100 0000 0100 0300"s, "02000000 0300 c0 000000 0000 0200 0300"s}));

    ASSERT_EQ(volume.open({7}, kOpenCreate, 0x73).status, kOk);
    EXPECT_EQ(hex(volume, Geometry::link(1), 10), "01000000000004000000");

    ASSERT_EQ(volume.unlink({7}), kOk);
    ASSERT_EQ(volume.unlink({0x01020309, 1}), kOk);
    // Offset 8 now names entry 1 as the first at the top level. The counts are stored less one, 5
    // clusters as 4 and 8 entries as 7, and 0f is the shift that gives 32768.
    EXPECT_EQ(hex(volume, 0, 12), "3154464d0400070001000f00");
    EXPECT_EQ(hex(volume, Geometry::link(1), 10), "00000000000000000000");
    // Freeing an entry clears bit 0x80 and leaves its old links. Bit 0x20 marks the head of a
    // list: entries 1 and 3 gain it, ca to ea and c0 to e0, as those before them go.
    EXPECT_EQ(
        entries(volume, kGeometry, 4),
        (std::vector{
            "07000000 0100 23 000000 0000 0000 0100"s, "09030201 0300 ea 000000 0000 0100 0100"s,
            "01000000 0400 20 000100 0000 0100 0300"s, "02000000 0300 e0 000000 0000 0100 0300"s}));

    ASSERT_EQ(volume.rmdir({0x01020309, 2}), kOk);
    ASSERT_EQ(volume.rmdir({0x01020309}), kOk);
    EXPECT_EQ(hex(volume, 8, 2), "0000");
}

TEST(Mft1, AsksTheDeviceOnceForEachRunAndNeverForALookUp) {
    constexpr Geometry kGeometry{16, 4, 512};
    MemoryVolume volume(kGeometry);
    ASSERT_EQ(volume.put({1}, pattern(1024)), kOk);  // Clusters 1 and 2.
    ASSERT_EQ(volume.mkdir({2}), kOk);
    ASSERT_EQ(volume.put({2, 3}, "x"), kOk);  // Cluster 3.
    volume.reads.clear();
    volume.writes.clear();

    Numbers numbers;
    EXPECT_EQ(volume.list({2}, numbers), kOk);
    EXPECT_EQ(volume.stat({2, 3}).size, 1U);
    File file = volume.open({1});
    EXPECT_EQ(file.write_at(100, pattern(2400)), kOk);  // On into clusters 4 to 6.
    EXPECT_EQ(volume.reads, Accesses{});
    // 2500 bytes need five clusters, so 4 to 6 join 1 and 2. Their own links go out before the
    // link of cluster 2 that joins them, and the size goes last, so a write cut short before then
    // leaves the old size. The data splits where the run breaks: 924 + 1476 = 2400.
    EXPECT_EQ(volume.writes, (Accesses{{Geometry::link(4), 6},
                                       {Geometry::link(2), 2},
                                       {kGeometry.data(1) + 100, 924},
                                       {kGeometry.data(4), 1476},
                                       {kGeometry.entry(0) + 7, 3}}));

    EXPECT_EQ(volume.get({1}), (Contents{kOk, pattern(100) + pattern(2400)}));
    EXPECT_EQ(volume.reads, (Accesses{{kGeometry.data(1), 1024}, {kGeometry.data(4), 1476}}));

    volume.writes.clear();
    EXPECT_EQ(volume.unlink({1}), kOk);
    // The successor becomes the head and the header names it before entry 0 is freed; the clusters
    // are released last, when no entry in use leads to them.
    EXPECT_EQ(volume.writes, (Accesses{{kGeometry.entry(1), 16},
                                       {8, 2},
                                       {kGeometry.entry(0), 16},
                                       {Geometry::link(1), 4},
                                       {Geometry::link(4), 6}}));
}

TEST(Mft1, ZeroesAGapInPiecesUnlessToldToLeaveIt) {
    constexpr Geometry kGeometry{24, 2, 512};
    MemoryVolume volume(kGeometry);
    File zeroed = volume.open({1}, kOpenCreate);
    volume.writes.clear();
    EXPECT_EQ(zeroed.write_at(5000, "end"), kOk);
    EXPECT_EQ(volume.get({1}).bytes, std::string(5000, '\0') + "end");
    // The new clusters continue the run of cluster 1, but its link goes alone, after theirs.
    EXPECT_EQ(volume.writes, (Accesses{{Geometry::link(2), 18},
                                       {Geometry::link(1), 2},
                                       {kGeometry.data(1), 2048},
                                       {kGeometry.data(1) + 2048, 2048},
                                       {kGeometry.data(1) + 4096, 904},
                                       {kGeometry.data(1) + 5000, 3},
                                       {kGeometry.entry(0) + 7, 3}}));

    EXPECT_EQ(volume.open({2}, kOpenCreate | kOpenLeaveGaps).write_at(600, "end"), kOk);
    EXPECT_EQ(volume.get({2}).bytes, std::string(600, '?') + "end");
}

TEST(Mft1, RefusalsChangeNothing) {
    MemoryVolume volume(Geometry{2, 4, 16});
    ASSERT_EQ(volume.put({1}, "data"), kOk);
    ASSERT_EQ(volume.unlink({1}), kOk);
    std::string before = volume.image;
    // The free entry at the root still names its old cluster.
    EXPECT_EQ(volume.unlink({}), kNotFound);
    EXPECT_EQ(volume.open({}).status, kNotFound);
    EXPECT_EQ(volume.rmdir({}), kNotFound);
    EXPECT_EQ(volume.image, before);

    ASSERT_EQ(volume.put({1}, pattern(32)), kOk);
    before = volume.image;
    // An empty path stands for the first entry at the top level, here file 1.
    EXPECT_EQ(volume.get({}).bytes, pattern(32));
    EXPECT_EQ(volume.open({}, kOpenCreate).status, kInvalidArgument);
    EXPECT_EQ(volume.mkdir({}), kInvalidArgument);
    EXPECT_EQ(volume.open({1}, kOpenCreate | kOpenReadOnly).status, kInvalidArgument);
    EXPECT_EQ(mft1_seek(volume.open({1}).get(), 0, 3), kInvalidArgument);
    // Even an empty file needs a cluster, and file 1 holds both; the entry must not stay taken.
    EXPECT_EQ(volume.put({2}, ""), kNoSpace);
    EXPECT_EQ(volume.fs()->free_entries, 3U);
    EXPECT_EQ(volume.stat({2}).flags, 0);

    ASSERT_EQ(volume.mount(false), kOk);
    EXPECT_EQ(volume.open({1}).status, kReadOnly);
    EXPECT_EQ(volume.open({1}, kOpenReadOnly).write("x"), kReadOnly);
    EXPECT_EQ(volume.mkdir({2}), kReadOnly);
    // Path {2} is absent, so the read-only test has to come before the lookup.
    EXPECT_EQ(volume.rmdir({2}), kReadOnly);
    EXPECT_EQ(volume.unlink({1}), kReadOnly);
    EXPECT_EQ(volume.get({1}).bytes, pattern(32));
    EXPECT_EQ(volume.image, before);
}

TEST(Mft1, StopsAtTheLargestFileAndTheLastUsableCluster) {
    MemoryVolume large(Geometry{300, 1, 65536});
    File file = large.open({1}, kOpenCreate | kOpenLeaveGaps);
    large.writes.clear();
    // The size field has three bytes, so 0xFFFFFF is the limit and 0xFFFFFE + 2 is one too many.
    // Unlike running out of clusters, this stores nothing at all.
    EXPECT_EQ(file.write_at(0xFFFFFE, "ab"), kNoSpace);
    EXPECT_EQ(file.write_at(-1, "ab"), kNoSpace);
    EXPECT_EQ(large.writes, Accesses{});
    EXPECT_EQ(file.write_at(0xFFFFFE, "a"), kOk);
    EXPECT_EQ(large.stat({1}).size, 0xFFFFFFU);

    MemoryVolume many(Geometry{65536, 65536, 1});
    // Links have 16 bits and 0 means free, so clusters 1 to 65535 can be used and the last of the
    // 65536 cannot. What fits is stored, despite the failure.
    EXPECT_EQ(many.put({1}, pattern(65536)), kNoSpace);
    EXPECT_EQ(many.check(), kOk);
    ASSERT_EQ(many.mount(), kOk);
    EXPECT_EQ(many.fs()->free_clusters, 0U);
    EXPECT_EQ(many.get({1}), (Contents{kOk, pattern(65535)}));
    EXPECT_EQ(hex(many, Geometry::link(65535), 4), "ffff0000");
}

TEST(Mft1, HandlesOutliveChangesToWhatTheyOpened) {
    MemoryVolume volume(Geometry{8, 4, 16});
    ASSERT_EQ(volume.put({1}, pattern(48)), kOk);
    File stale = volume.open({1});
    ASSERT_EQ(stale.read(40).status, kOk);

    ASSERT_EQ(volume.put({1}, "cut"), kOk);
    ASSERT_EQ(volume.put({2}, pattern(32, 2)), kOk);  // Takes over the clusters.
    EXPECT_EQ(stale.read(8), Contents{});
    // 3 + 37 brings the end to 40, just where the stale handle stands. Its write must follow the
    // new chain, not the third cluster it once read, which file 2 now owns.
    ASSERT_EQ(volume.append({1}, pattern(37, 4)), kOk);
    EXPECT_EQ(stale.write("x"), kOk);
    EXPECT_EQ(volume.get({1}).bytes, "cut" + pattern(37, 4) + "x");
    EXPECT_EQ(volume.get({2}).bytes, pattern(32, 2));

    ASSERT_EQ(volume.unlink({1}), kOk);
    ASSERT_EQ(volume.put({1}, pattern(48, 3)), kOk);  // Takes over the entry too.
    EXPECT_EQ(stale.read(8).status, kNotFound);
    EXPECT_EQ(stale.write("x"), kNotFound);
    EXPECT_EQ(mft1_seek(stale.get(), 0, kSeekEnd), kNotFound);

    // A listing passes over what was removed under it, and a rewind finds the new root.
    ASSERT_EQ(volume.mkdir({3}), kOk);
    mft1_dir* dir = nullptr;
    ASSERT_EQ(mft1_opendir(volume.fs(), Path{}, &dir), kOk);
    const auto next = [dir]() -> std::uint32_t {
        const mft1_entry* entry = nullptr;
        EXPECT_EQ(mft1_readdir(dir, &entry), kOk);
        return entry != nullptr ? entry->number : Le32{0};
    };
    EXPECT_EQ(next(), 2U);
    // Removes the entry just listed and the one due next, so the walk must go on to 3.
    ASSERT_EQ(volume.unlink({2}), kOk);
    ASSERT_EQ(volume.unlink({1}), kOk);
    EXPECT_EQ(next(), 3U);
    EXPECT_EQ(next(), 0U);
    mft1_rewinddir(dir);
    EXPECT_EQ(next(), 3U);
    mft1_closedir(dir);
}

TEST(Mft1, AListingThatOutlastsTheTableIsNotTakenForACircle) {
    MemoryVolume volume(Geometry{1, 3, 16});
    ASSERT_EQ(volume.mkdir({0}), kOk);
    ASSERT_EQ(volume.mkdir({1}), kOk);
    mft1_dir* dir = nullptr;
    ASSERT_EQ(mft1_opendir(volume.fs(), Path{}, &dir), kOk);
    // A queue: each entry that is listed makes way for a new one at the end.
    for (std::uint32_t number = 0; number < 10; ++number) {
        const mft1_entry* entry = nullptr;
        ASSERT_EQ(mft1_readdir(dir, &entry), kOk) << number;
        ASSERT_TRUE(entry != nullptr && entry->number == number) << number;
        // Adding before removing keeps a successor for the walk and fills all three entries. Ten
        // listings pass through a table of three, so a limit counted in entries would stop it too
        // soon.
        ASSERT_EQ(volume.mkdir({number + 2}), kOk);
        ASSERT_EQ(volume.rmdir({number}), kOk);
    }
    mft1_closedir(dir);
}

}  // namespace
}  // namespace storagefs::test
