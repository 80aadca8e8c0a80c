// The MFT1 core on damaged volumes and on a device that fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <span>

#include "storagefs/mft1/mount.h"
#include "tests/storagefs/memory_volume.h"

namespace storagefs::test {

// Files are long: their status, length and last bytes tell them apart well enough.
void PrintTo(const Contents& contents, std::ostream* out) {
    const std::string_view bytes = contents.bytes;
    *out << "status " << contents.status << ", " << bytes.size() << " bytes ending "
         << testing::PrintToString(
                bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 8)));
}

namespace {

using Operation = std::function<vfs_status(MemoryVolume&)>;

constexpr Geometry kGeometry{24, 10, 16};

TEST(Mft1Damage, MountRefusesForeignAndOversizedVolumes) {
    const std::string sound = format({3, 8, 512});
    const auto with_exponent = [&](char exponent) {
        std::string image = format({4, 8, 512});
        image[10] = exponent;
        return image;
    };
    ASSERT_EQ(sound.size(), 1734U);
    const struct {
        std::string image;
        vfs_status expected;
    } cases[] = {
        {sound, kOk},
        {sound.substr(0, 1733), kVolumeTooSmall},
        {sound.substr(0, 11), kIoError},
        {"MFT1" + sound.substr(4), kBadMagic},
        {with_exponent(30), kVolumeTooSmall},  // The data area's size is 0 in 32 bits.
        {with_exponent(32), kVolumeTooSmall},
        {with_exponent(64 + 9), kVolumeTooSmall},
    };
    for (const auto& [image, expected] : cases) {
        MemoryVolume volume(image);
        EXPECT_EQ(volume.check(), expected);
        EXPECT_EQ(volume.mount(), expected);
    }
}

// A mount reads past a link that leads nowhere sound, and past a size beyond its chain, in memory
// and without a write: the file in hand keeps what its sound clusters hold, or is refused when it
// has none of its own, and every cluster that a chain reaches stays taken.
TEST(Mft1Damage, AMountReadsPastDamagedLinksAndWritesNothing) {
    // Entry 0 is file 1 in clusters 1 to 3. Entry 1 is directory 2, with entries 2 and 3 in it.
    MemoryVolume sound(kGeometry);
    const std::string bytes = pattern(48);
    ASSERT_EQ(sound.put({1}, bytes), kOk);
    ASSERT_EQ(sound.mkdir({2}), kOk);
    ASSERT_EQ(sound.mkdir({2, 3}), kOk);
    ASSERT_EQ(sound.mkdir({2, 4}), kOk);

    const auto field = [](std::uint32_t index, std::uint32_t at) {
        return kGeometry.entry(index) + at;
    };
    const Contents whole{kOk, bytes};
    const Contents refused{kBadClusterLink};
    const Numbers both{3, 4};
    const struct {
        const char* damage;
        std::uint32_t offset;
        std::uint32_t value;
        Contents file;
        Numbers children;
    } cases[] = {
        {"link out of range", Geometry::link(2), 25, {kOk, bytes.substr(0, 32)}, both},
        {"free cluster in chain", Geometry::link(3), 0, whole, both},
        {"circular chain", Geometry::link(3), 1, whole, both},
        {"circle behind the first", Geometry::link(3), 2, whole, both},
        {"chain shorter than size", field(0, 8), 49, whole, both},
        {"size beyond the chain", field(0, 7), 1, whole, both},
        {"first cluster 0", field(0, 4), 0, refused, both},
        {"first cluster too high", field(0, 4), 25, refused, both},
        {"root out of range", 8, 10, whole, both},
        {"root in a directory", 8, 2, whole, both},
        // A first child that its back link names goes on with a directory whose link was torn.
        {"child out of range", field(1, 4), 10, whole, both},
        {"next out of range", field(3, 14), 10, whole, both},
        {"next is free", field(3, 14), 7, whole, both},
        {"circular siblings", field(3, 14), 2, whole, both},
        {"next to the root", field(3, 14), 0, whole, both},
        {"back out of range", field(3, 12), 10, whole, both},
        {"back to a stranger", field(3, 12), 0, whole, both},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.damage);
        MemoryVolume volume(sound.image);
        poke16(volume.image, test.offset, test.value);
        EXPECT_EQ(volume.check(), kOk);
        ASSERT_EQ(volume.mount(), kOk);
        EXPECT_EQ(volume.fs()->free_clusters, kGeometry.clusters - 3);
        EXPECT_EQ(volume.get({1}), test.file);
        Numbers listed;
        EXPECT_EQ(volume.list({}, listed), kOk);
        EXPECT_EQ(listed, (Numbers{1, 2}));
        EXPECT_EQ(volume.list({2}, listed), kOk);
        EXPECT_EQ(listed, test.children);
        EXPECT_TRUE(volume.writes.empty());

        // What the mount took for free is free: a new file there harms none.
        const std::string other = pattern(kGeometry.clusters * kGeometry.cluster_size, 9);
        EXPECT_EQ(volume.put({9}, other), kNoSpace);
        EXPECT_EQ(volume.get({1}), test.file);
        const vfs_status removal = volume.unlink({1});
        EXPECT_EQ(removal, test.file.status);
        for (const std::uint32_t child : test.children) {
            EXPECT_EQ(volume.rmdir({2, child}), kOk);
        }
        ASSERT_EQ(volume.mount(), kOk);
        EXPECT_EQ(volume.get({9}).bytes, other.substr(0, volume.stat({9}).size));
        EXPECT_EQ(volume.stat({9}).size, (kGeometry.clusters - 3) * kGeometry.cluster_size);
    }

    // A volume that no failure touched needs no repair.
    EXPECT_EQ(sound.mount(), kOk);
    EXPECT_FALSE(sound.fs()->repaired);
}

// A removal whose link tore so that it reads as the end of its list, as the first-child link of
// directory 1 in entry 0 does when only the low byte of 0x0100 lands over 0x00FF, leaves the
// entries behind the leaving one to a new mount.
TEST(Mft1Damage, ATornLinkThatReadsAsAnEndKeepsTheEntriesBehindIt) {
    constexpr Geometry kWide{8, 300, 16};
    MemoryVolume volume(kWide);
    ASSERT_EQ(volume.mkdir({1}), kOk);
    for (std::uint32_t number = 2; number < 256; ++number) {
        ASSERT_EQ(volume.mkdir({number}), kOk);
    }
    ASSERT_EQ(volume.put({1, 10}, "ten"), kOk);     // Entry 255.
    ASSERT_EQ(volume.put({1, 11}, "eleven"), kOk);  // Entry 256.
    volume.writes.clear();
    volume.failing_write = 0;
    volume.landing = 5;
    volume.stays_failed = true;
    EXPECT_EQ(volume.unlink({1, 10}), kIoError);
    ASSERT_EQ(volume.writes.front(), (Access{kWide.entry(0), 16}));

    MemoryVolume remounted(volume.image);
    ASSERT_EQ(remounted.mount(), kOk);
    Numbers listed;
    EXPECT_EQ(remounted.list({1}, listed), kOk);
    EXPECT_EQ(listed, (Numbers{10, 11}));
    EXPECT_EQ(remounted.get({1, 11}).bytes, "eleven");
    EXPECT_EQ(remounted.unlink({1, 10}), kOk);
    EXPECT_EQ(remounted.unlink({1, 11}), kOk);
    EXPECT_EQ(remounted.rmdir({1}), kOk);
}

struct Step {
    Numbers touched;
    std::function<vfs_status(MemoryVolume&, const Numbers&)> run;
};

// Meets every way in which an entry is linked in and out, on chains of several runs.
std::vector<Step> scenario() {
    const auto put = [](auto& v, auto& path) { return v.put(path, pattern(20, path.back())); };
    const auto append = [](auto& v, auto& path) { return v.append(path, pattern(50)); };
    const auto gap = [](auto& v, auto& path) { return v.open(path).write_at(90, "x"); };
    const auto mkdir = [](auto& v, auto& path) { return v.mkdir(path); };
    const auto rmdir = [](auto& v, auto& path) { return v.rmdir(path); };
    const auto unlink = [](auto& v, auto& path) { return v.unlink(path); };
    return {{{1}, put},    {{2}, mkdir},     {{3}, put},       {{2, 4}, put},    {{2, 5}, put},
            {{2, 6}, put}, {{2, 7}, put},    {{1}, append},    {{2, 5}, unlink}, {{3}, gap},
            {{3}, put},    {{2, 4}, unlink}, {{2, 7}, unlink}, {{1}, unlink},    {{2, 6}, unlink},
            {{2}, rmdir},  {{3}, unlink}};
}

using Files = std::map<Numbers, Contents>;

Files files_beside(const MemoryVolume& volume, const Numbers& touched) {
    Files files;
    for (const Step& step : scenario()) {
        if (step.touched != touched && volume.open(step.touched).status == kOk) {
            files[step.touched] = volume.get(step.touched);
        }
    }
    return files;
}

// Whatever was left half done must not harm the files that come after it either.
void expect_usable(MemoryVolume& volume, const Numbers& touched, Files files) {
    EXPECT_EQ(files_beside(volume, touched), files);
    ASSERT_EQ(volume.put({99}, pattern(60, 99)), kOk);
    const vfs_status removal = volume.unlink(touched);
    EXPECT_TRUE(removal == kOk || removal == kNotFound || removal == kIsDirectory) << removal;
    ASSERT_EQ(volume.put({98}, pattern(40, 98)), kOk);
    ASSERT_EQ(volume.mount(), kOk);
    EXPECT_EQ(files_beside(volume, touched), files);
    EXPECT_EQ(volume.get({99}), (Contents{kOk, pattern(60, 99)}));
}

// Each write of a call, cut short after each of its byte counts in turn: its index and the bytes
// that land.
std::vector<std::pair<std::size_t, std::uint32_t>> cuts(const std::vector<Access>& writes) {
    std::vector<std::pair<std::size_t, std::uint32_t>> cuts;
    for (std::size_t index = 0; index < writes.size(); ++index) {
        for (std::uint32_t landing = 0; landing <= writes[index].length; ++landing) {
            cuts.emplace_back(index, landing);
        }
    }
    return cuts;
}

// The header and tables that a mount holds in memory.
std::string tables_of(const mft1_fs& fs) {
    std::string tables(reinterpret_cast<const char*>(&fs.header), sizeof(fs.header));
    tables.append(reinterpret_cast<const char*>(fs.links), fs.cluster_count * sizeof(Le16));
    return tables.append(reinterpret_cast<const char*>(fs.entries),
                         fs.entry_count * sizeof(mft1_entry));
}

// Whether a new mount reads from the volume what `memory` holds, which the calls before it built
// on.
testing::AssertionResult reads_as_memory_holds(const mft1_fs& remounted, const mft1_fs& memory) {
    const std::string volume = tables_of(remounted);
    const std::string held = tables_of(memory);
    const auto [differs, _] = std::mismatch(volume.begin(), volume.end(), held.begin());
    if (differs == volume.end()) {
        return testing::AssertionSuccess();
    }
    const auto at = static_cast<std::size_t>(differs - volume.begin());
    const std::size_t links_end = sizeof(mft1_header) + memory.cluster_count * sizeof(Le16);
    const std::string where =
        at < sizeof(mft1_header) ? "header byte " + std::to_string(at)
        : at < links_end ? "link of cluster " + std::to_string((at - sizeof(mft1_header)) / 2 + 1)
                         : "entry " + std::to_string((at - links_end) / 16);
    return testing::AssertionFailure() << "the volume differs from memory first at " << where;
}

// Whether a call that met a failed write, the one at `failing`, wrote after it only where it had
// written up to it, to take that back, or the 3-byte size of what it had moved before it.
testing::AssertionResult ends_at_failure(const std::vector<Access>& writes, std::size_t failing) {
    const std::span made = std::span(writes).first(failing + 1);
    for (std::size_t index = failing + 1; index < writes.size(); ++index) {
        if (writes[index].length != 3 && std::ranges::find(made, writes[index]) == made.end()) {
            return testing::AssertionFailure() << "write " << index << " goes on past the failure";
        }
    }
    return testing::AssertionSuccess();
}

// What was left half done stays readable, however much of the change it holds.
void expect_readable(const MemoryVolume& volume, const Numbers& touched, const char* mount) {
    if (volume.open(touched).status == kOk) {
        EXPECT_EQ(volume.get(touched).status, kOk) << mount;
    }
}

TEST(Mft1Damage, AFailingWriteHarmsNoOtherFile) {
    MemoryVolume reference(Geometry{32, 10, 16});
    for (const Step& step : scenario()) {
        const std::string before = reference.image;
        const Files others = files_beside(reference, step.touched);
        reference.writes.clear();
        ASSERT_EQ(step.run(reference, step.touched), kOk);
        ASSERT_FALSE(reference.writes.empty());

        for (const auto& [failing, landing] : cuts(reference.writes)) {
            SCOPED_TRACE(testing::PrintToString(step.touched) + " write " +
                         std::to_string(failing) + " cut after " + std::to_string(landing));
            MemoryVolume volume(before);
            ASSERT_EQ(volume.mount(), kOk);
            volume.failing_write = failing;
            volume.landing = landing;
            EXPECT_EQ(step.run(volume, step.touched), kIoError);

            MemoryVolume remounted(volume.image);
            EXPECT_EQ(remounted.check(), kOk);
            ASSERT_EQ(remounted.mount(), kOk);
            EXPECT_TRUE(reads_as_memory_holds(*remounted.fs(), *volume.fs()));
            expect_readable(volume, step.touched, "mounted");
            expect_readable(remounted, step.touched, "remounted");
            expect_usable(remounted, step.touched, others);
            expect_usable(volume, step.touched, others);
            ASSERT_FALSE(HasFailure());
        }

        // A device that fails for good stores nothing more. The call must stop there, and its
        // writes must be ordered so that stopping at any of them harms no file.
        for (std::size_t failing = 0; failing < reference.writes.size(); ++failing) {
            SCOPED_TRACE(testing::PrintToString(step.touched) + " write " +
                         std::to_string(failing) + " and on");
            MemoryVolume volume(before);
            ASSERT_EQ(volume.mount(), kOk);
            volume.failing_write = failing;
            volume.stays_failed = true;
            EXPECT_EQ(step.run(volume, step.touched), MemoryVolume::kDeviceFailure);
            EXPECT_TRUE(ends_at_failure(volume.writes, failing));

            MemoryVolume remounted(volume.image);
            EXPECT_EQ(remounted.check(), kOk);
            ASSERT_EQ(remounted.mount(), kOk);
            expect_readable(remounted, step.touched, "remounted");
            expect_usable(remounted, step.touched, others);
            ASSERT_FALSE(HasFailure());
        }
    }
}

// What a file holds once `bytes` were written at `position`; a gap before them reads as `gap`.
std::string written(std::string file, std::uint32_t position, std::string_view bytes, char gap) {
    if (!bytes.empty()) {
        file.resize(std::max<std::size_t>(file.size(), position), gap);
        file.replace(position, bytes.size(), bytes);
    }
    return file;
}

// File 1 as a new mount finds it.
Contents file_on(const std::string& image) {
    MemoryVolume volume(image);
    const vfs_status mounted = volume.mount();
    return mounted != kOk ? Contents{mounted} : volume.get({1});
}

// A caller that retries from where a failed write stopped must find on the volume all that the
// failed write reported as moved.
TEST(Mft1Damage, ARetryAfterAFailedWriteCompletesIt) {
    constexpr Geometry kLarge{16, 4, 512};
    // Files 1 and 2 take clusters in turns, so that the chain of file 1 has gaps in its numbers
    // and each write below moves more than one run.
    using Appends = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    const Appends interleaved = {{1, 600}, {2, 600}, {1, 1000}};
    const struct {
        const char* write;
        Appends before;
        std::uint32_t position;
        std::uint32_t length;
        std::uint32_t flags = 0;
    } cases[] = {
        {"growing an empty file", {}, 0, 600},
        {"inside the file", interleaved, 100, 1400},
        {"on past its end", interleaved, 1000, 1500},
        {"after a gap", {{1, 600}, {2, 600}}, 900, 700},
        {"after a gap left unwritten", {{1, 600}, {2, 600}}, 900, 700, kOpenLeaveGaps},
    };
    for (const auto& test : cases) {
        MemoryVolume reference(kLarge);
        ASSERT_EQ(reference.put({1}, ""), kOk);
        ASSERT_EQ(reference.put({2}, ""), kOk);
        for (const auto& [number, length] : test.before) {
            ASSERT_EQ(reference.append({number}, pattern(length, number)), kOk);
        }
        const std::string before = reference.image;
        const std::string old = reference.get({1}).bytes;
        const std::string bytes = pattern(test.length, 7);
        const char gap = (test.flags & kOpenLeaveGaps) != 0 ? '?' : '\0';
        reference.writes.clear();
        ASSERT_EQ(reference.open({1}, test.flags).write_at(test.position, bytes), kOk);
        ASSERT_EQ(reference.get({1}).bytes, written(old, test.position, bytes, gap));

        for (std::size_t failing = 0; failing < reference.writes.size(); ++failing) {
            for (const bool stays_failed : {false, true}) {
                SCOPED_TRACE(std::string(test.write) + ", write " + std::to_string(failing) +
                             (stays_failed ? " and on" : " alone"));
                MemoryVolume volume(before);
                ASSERT_EQ(volume.mount(), kOk);
                std::optional<File> file(volume.open({1}, test.flags));
                volume.failing_write = failing;
                volume.stays_failed = stays_failed;
                EXPECT_EQ(file->write_at(test.position, bytes), MemoryVolume::kDeviceFailure);
                const std::uint32_t moved = file->count;
                EXPECT_EQ(file->position(), test.position + moved);
                const std::string_view part = std::string_view(bytes).substr(0, moved);
                const Contents partly{kOk, written(old, test.position, part, gap)};
                EXPECT_EQ(volume.get({1}), partly);
                EXPECT_EQ(file_on(volume.image), partly);

                // A mount whose write-back failed too changes nothing more: the retry needs a
                // new one.
                volume.failing_write.reset();
                if (volume.fs()->diverged) {
                    EXPECT_TRUE(stays_failed);
                    EXPECT_EQ(file->write(bytes.substr(moved)), kIoError);
                    file.reset();
                    ASSERT_EQ(volume.mount(), kOk);
                    file.emplace(volume.open({1}, test.flags));
                    ASSERT_EQ(
                        mft1_seek(file->get(), static_cast<std::int32_t>(test.position + moved),
                                  kSeekStart),
                        kOk);
                }
                EXPECT_EQ(file->write(bytes.substr(moved)), kOk);
                EXPECT_EQ(file_on(volume.image),
                          (Contents{kOk, written(old, test.position, bytes, gap)}));
            }
        }
    }
}

// Whether each file on the volume, reachable or stranded, has a chain of its own that ends and
// holds its size. Read from the bytes, so that the core's own view cannot hide a fault.
testing::AssertionResult chains_are_sound(const std::string& image, const Geometry& geometry) {
    std::map<std::uint32_t, std::uint32_t> owners;
    for (std::uint32_t index = 0; index < geometry.entries; ++index) {
        const std::uint32_t entry = geometry.entry(index);
        if ((peek(image, entry + 6, 1) & (kEntryInUse | kEntryDirectory)) != kEntryInUse) {
            continue;
        }
        const std::uint32_t size = peek(image, entry + 7, 1) << 16 | peek(image, entry + 8, 2);
        std::uint32_t held = 0;
        for (std::uint32_t cluster = peek(image, entry + 4, 2), next = 0;; cluster = next) {
            next = cluster == 0 || cluster > geometry.clusters
                       ? 0
                       : peek(image, Geometry::link(cluster), 2);
            if (next == 0) {
                return testing::AssertionFailure()
                       << "entry " << index << " leads to free or missing cluster " << cluster;
            }
            // A chain that comes round to itself shows as a cluster held twice by one entry.
            if (const auto [owner, fresh] = owners.emplace(cluster, index); !fresh) {
                return testing::AssertionFailure() << "cluster " << cluster << " is held by entry "
                                                   << owner->second << " and entry " << index;
            }
            held += geometry.cluster_size;
            if (next == cluster) {
                break;
            }
        }
        if (held < size) {
            return testing::AssertionFailure()
                   << "entry " << index << " has " << size << " bytes in " << held;
        }
    }
    return testing::AssertionSuccess();
}

// A call that fails may leave file 1 in any of these states; every other file stays as it was.
struct Left {
    vfs_status status;
    std::vector<Contents> allowed;
};

// What a new mount must find after a failed call: the tables that memory holds, chains that are
// sound, and every file as the failed mount reads it.
void expect_as_in_memory(const MemoryVolume& volume, const Geometry& geometry, const Files& files,
                         const std::vector<Contents>& allowed) {
    MemoryVolume remounted(volume.image);
    EXPECT_EQ(remounted.check(), kOk);
    ASSERT_EQ(remounted.mount(), kOk);
    EXPECT_TRUE(reads_as_memory_holds(*remounted.fs(), *volume.fs()));
    EXPECT_TRUE(chains_are_sound(volume.image, geometry));
    for (const auto& [path, contents] : files) {
        const Contents left = volume.get(path);
        EXPECT_EQ(remounted.get(path), left) << testing::PrintToString(path);
        if (path == Numbers{1}) {
            EXPECT_THAT(allowed, testing::Contains(left));
        } else {
            EXPECT_EQ(left, contents) << testing::PrintToString(path);
        }
    }
}

// A device may store the first bytes of a request and then fail it, as the volume layer's device
// does with a transfer that falls short. Each request of a call is cut after each byte count in
// turn, on volumes where a link or a size changes more than its low byte.
TEST(Mft1Damage, AWriteCutShortLeavesTheVolumeAsMemoryHasIt) {
    const auto append = [](std::uint32_t length) {
        return [length](MemoryVolume& volume, const std::string& old) {
            File file = volume.open({1});
            mft1_seek(file.get(), 0, kSeekEnd);
            const std::string bytes = pattern(length, 5);
            const vfs_status status = file.write(bytes);
            return Left{status, {{kOk, old + bytes.substr(0, file.count)}}};
        };
    };
    const auto recreate = [](MemoryVolume& volume, const std::string& old) {
        const vfs_status status = volume.open({1}, kOpenCreate).status;
        return Left{status, {{kOk, ""}, {kOk, status == kOk ? "" : old}}};
    };
    using Lengths = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    const struct {
        const char* call;
        Geometry geometry;
        Lengths files;  // Numbers and lengths, made in this order.
        std::function<Left(MemoryVolume&, const std::string&)> run;
    } cases[] = {
        // File 1 ends in cluster 255 and its new clusters 256 to 258 continue that run.
        {"an append that continues the last run",
         {300, 4, 16},
         {{2, 16}, {1, 254 * 16}},
         append(40)},
        // The size goes from 0x00FDE8 to 0x010040, its top byte first.
        {"an append across 65535 bytes", {140, 4, 512}, {{1, 65000}, {2, 600}}, append(600)},
        // Cluster 255, the first of file 1, goes from linking to 256 to ending the chain.
        {"an open with create", {400, 4, 512}, {{2, 254 * 512}, {1, 70000}}, recreate},
    };
    for (const auto& test : cases) {
        MemoryVolume reference(test.geometry);
        Files files;
        for (const auto& [number, length] : test.files) {
            ASSERT_EQ(reference.put({number}, pattern(length, number)), kOk);
            files[{number}] = {kOk, pattern(length, number)};
        }
        const std::string before = reference.image;
        const std::string old = files[{1}].bytes;
        reference.writes.clear();
        ASSERT_EQ(test.run(reference, old).status, kOk);

        for (const auto& [failing, landing] : cuts(reference.writes)) {
            SCOPED_TRACE(std::string(test.call) + ", write " + std::to_string(failing) +
                         " cut after " + std::to_string(landing));
            MemoryVolume volume(before);
            ASSERT_EQ(volume.mount(), kOk);
            volume.failing_write = failing;
            volume.landing = landing;
            const Left left = test.run(volume, old);
            EXPECT_EQ(left.status, kIoError);
            expect_as_in_memory(volume, test.geometry, files, left.allowed);

            // Clusters that memory takes for free must be free on the volume too.
            files[{9}] = {kOk, pattern(5 * test.geometry.cluster_size, 9)};
            ASSERT_EQ(volume.put({9}, files[{9}].bytes), kOk);
            expect_as_in_memory(volume, test.geometry, files, {volume.get({1})});
            files.erase({9});
            ASSERT_FALSE(HasFailure());
        }
    }
}

// The new clusters of an append are stored before the link that joins them to the file, even where
// they continue its last run, so that a device which fails for good while they are written leaves
// the file as it was.
TEST(Mft1Damage, AnAppendIsJoinedOnlyOnceItsClustersAreStored) {
    constexpr Geometry kLong{300, 4, 16};
    MemoryVolume reference(kLong);
    const std::string old = pattern(255 * kLong.cluster_size);
    ASSERT_EQ(reference.put({1}, old), kOk);
    const std::string before = reference.image;
    reference.writes.clear();
    ASSERT_EQ(reference.append({1}, "new"), kOk);

    for (std::uint32_t landing = 0; landing <= reference.writes.at(0).length; ++landing) {
        SCOPED_TRACE(landing);
        MemoryVolume volume(before);
        ASSERT_EQ(volume.mount(), kOk);
        volume.failing_write = 0;
        volume.stays_failed = true;
        volume.landing = landing;
        EXPECT_EQ(volume.append({1}, "new"), kIoError);
        MemoryVolume remounted(volume.image);
        EXPECT_EQ(remounted.check(), kOk);
        ASSERT_EQ(remounted.mount(), kOk);
        EXPECT_TRUE(chains_are_sound(volume.image, kLong));
        EXPECT_EQ(remounted.get({1}), (Contents{kOk, old}));
    }

    // The joining link lands whole, yet it and its write-back are refused. The new cluster then
    // stays taken, lost rather than handed to the next file while file 1 leads to it, and the
    // mount that lost track of the volume changes nothing more.
    ASSERT_EQ(reference.writes.at(1), (Access{Geometry::link(255), 2}));
    MemoryVolume volume(before);
    ASSERT_EQ(volume.mount(), kOk);
    volume.failing_write = 1;
    volume.stays_failed = true;
    volume.landing = 2;
    EXPECT_EQ(volume.append({1}, "new"), kIoError);
    volume.failing_write.reset();
    EXPECT_EQ(volume.fs()->free_clusters, kLong.clusters - 256);
    EXPECT_EQ(volume.put({2}, pattern(48, 2)), kIoError);
    ASSERT_EQ(volume.mount(), kOk);
    ASSERT_EQ(volume.put({2}, pattern(48, 2)), kOk);
    EXPECT_TRUE(chains_are_sound(volume.image, kLong));
    EXPECT_EQ(volume.get({1}), (Contents{kOk, old}));
}

// A creation that fails gives its cluster back, in memory and on the volume. Only where the entry
// may have landed in use, because its flags byte landed and taking that back failed, does the
// cluster stay taken: lost rather than free under an entry that leads to it.
TEST(Mft1Damage, AFailedCreationGivesBackItsClusterUnlessItsEntryMayHaveLanded) {
    constexpr Geometry kSmall{8, 4, 16};
    MemoryVolume reference(kSmall);
    ASSERT_EQ(reference.put({1}, pattern(20)), kOk);
    const std::string before = reference.image;
    const std::uint32_t free = reference.fs()->free_clusters;
    reference.writes.clear();
    ASSERT_EQ(reference.open({2}, kOpenCreate).status, kOk);
    // The cluster's link, the entry as free, its flags byte, and the link that attaches it.
    ASSERT_EQ(reference.writes.size(), 4U);

    for (std::size_t failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        MemoryVolume volume(before);
        ASSERT_EQ(volume.mount(), kOk);
        volume.failing_write = failing;
        EXPECT_EQ(volume.open({2}, kOpenCreate).status, MemoryVolume::kDeviceFailure);
        EXPECT_EQ(volume.fs()->free_clusters, free);
        ASSERT_EQ(volume.mount(), kOk);
        EXPECT_EQ(volume.fs()->free_clusters, free);
        EXPECT_EQ(volume.open({2}).status, kNotFound);
    }

    MemoryVolume volume(before);
    ASSERT_EQ(volume.mount(), kOk);
    volume.failing_write = 2;
    volume.landing = 1;
    volume.write_back_landing = 0;
    EXPECT_EQ(volume.open({2}, kOpenCreate).status, kIoError);
    EXPECT_EQ(volume.fs()->free_clusters, free - 1);
    const std::uint32_t cluster = peek(volume.image, kSmall.entry(1) + 4, 2);
    EXPECT_EQ(peek(volume.image, kSmall.entry(1) + 6, 1), kEntryInUse);
    EXPECT_EQ(peek(volume.image, Geometry::link(cluster), 2), cluster);
    // Until a new mount reads the volume afresh, the mount changes nothing more.
    EXPECT_EQ(volume.put({3}, "x"), kIoError);
    EXPECT_EQ(volume.unlink({1}), kIoError);
    EXPECT_EQ(volume.mkdir({4}), kIoError);
    EXPECT_EQ(volume.get({1}), (Contents{kOk, pattern(20)}));
    ASSERT_EQ(volume.mount(), kOk);
    EXPECT_EQ(volume.fs()->free_clusters, free - 1);
    EXPECT_EQ(volume.put({3}, "x"), kOk);
}

// An append to a full volume adds no cluster, and a failing device then must not free the file's
// own last one, in memory or on the volume.
TEST(Mft1Damage, AFailedAppendToAFullVolumeKeepsTheFilesLastCluster) {
    MemoryVolume volume(Geometry{4, 2, 16});
    ASSERT_EQ(volume.put({1}, pattern(50)), kOk);
    ASSERT_EQ(volume.fs()->free_clusters, 0U);
    volume.failing_write = volume.writes.size();
    EXPECT_NE(volume.append({1}, pattern(20, 2)), kOk);
    volume.failing_write.reset();
    EXPECT_EQ(volume.fs()->free_clusters, 0U);
    EXPECT_EQ(volume.put({2}, "x"), kNoSpace);
    ASSERT_EQ(volume.mount(), kOk);
    EXPECT_EQ(volume.fs()->free_clusters, 0U);
    EXPECT_EQ(volume.get({1}), (Contents{kOk, pattern(50)}));
}

// An append takes its first cluster from the block of 256 that the file's last one lies in, where
// one is free, so that the link which joins them changes one byte and cannot tear: the volume
// itself stays sound, with no repair for a new mount to make.
TEST(Mft1Damage, AnAppendJoinsAClusterOfItsOwnBlockOf256) {
    constexpr Geometry kLong{400, 4, 16};
    MemoryVolume reference(kLong);
    ASSERT_EQ(reference.put({2}, pattern(16, 2)), kOk);
    const std::string old = pattern(299 * kLong.cluster_size);
    ASSERT_EQ(reference.put({1}, old), kOk);  // Clusters 2 to 300.
    ASSERT_EQ(reference.unlink({2}), kOk);    // Cluster 1 is the lowest free one.
    const std::string before = reference.image;
    reference.writes.clear();
    ASSERT_EQ(reference.append({1}, "new"), kOk);
    const auto join = std::ranges::find(reference.writes, Access{Geometry::link(300), 2});
    ASSERT_NE(join, reference.writes.end());
    EXPECT_EQ(peek(reference.image, Geometry::link(300), 2), 301U);

    MemoryVolume volume(before);
    ASSERT_EQ(volume.mount(), kOk);
    volume.failing_write = static_cast<std::size_t>(join - reference.writes.begin());
    volume.landing = 1;
    volume.stays_failed = true;
    EXPECT_EQ(volume.append({1}, "new"), kIoError);
    EXPECT_TRUE(chains_are_sound(volume.image, kLong));
    MemoryVolume remounted(volume.image);
    ASSERT_EQ(remounted.mount(), kOk);
    EXPECT_FALSE(remounted.fs()->repaired);
    EXPECT_EQ(remounted.get({1}), (Contents{kOk, old}));
}

}  // namespace
}  // namespace storagefs::test
