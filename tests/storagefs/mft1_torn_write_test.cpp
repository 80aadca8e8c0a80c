// The MFT1 core on a device that dies in the middle of a write, as a removable key or a failing
// disk does. Every call of each workload below is run again from the volume that it started on,
// with each of its device writes cut after each of its byte counts in turn, in five ways in which
// a device goes on after that. A new mount must then read a volume that harms no other file and
// answers for every success.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "storagefs/mft1/mount.h"
#include "tests/storagefs/memory_volume.h"

namespace storagefs::test {
namespace {

// What the device does after it refused write `write`, which stored its first `cut` bytes.
enum class Mode {
    Recovers,               // Works again at once.
    Dies,                   // Stores nothing more.
    WriteBackTornThenDies,  // The refused write had landed whole; the next lands `cut` bytes.
    BothTornThenDies,       // The next write lands half as many bytes as the refused one.
    WriteBackFails,         // The next write is refused too, storing nothing; then it works.
};
constexpr Mode kModes[] = {Mode::Recovers, Mode::Dies, Mode::WriteBackTornThenDies,
                           Mode::BothTornThenDies, Mode::WriteBackFails};
const char* const kModeNames[] = {"recovers", "dies", "write-back torn", "both torn",
                                  "write-back fails"};

void arm(MemoryVolume& volume, Mode mode, std::size_t write, std::uint32_t cut,
         std::uint32_t length) {
    volume.failing_write = write;
    volume.landing = mode == Mode::WriteBackTornThenDies ? length : cut;
    volume.stays_failed = mode != Mode::Recovers && mode != Mode::WriteBackFails;
    if (mode == Mode::WriteBackTornThenDies) {
        volume.write_back_landing = cut;
    } else if (mode == Mode::BothTornThenDies) {
        volume.write_back_landing = cut / 2;
    } else if (mode == Mode::WriteBackFails) {
        volume.write_back_landing = 0;
    }
}

// The cuts of one write: every byte count, but of a long write only those near its ends and
// near the boundaries of its 2-byte and 16-byte fields, which a link run or data does not change
// in between.
std::vector<std::uint32_t> cuts_of(std::uint32_t length) {
    std::vector<std::uint32_t> cuts;
    constexpr std::uint32_t kWhole = 64;
    for (std::uint32_t cut = 0; cut <= length; ++cut) {
        const bool near_end = cut <= kWhole || length - cut <= kWhole;
        if (length <= 4 * kWhole || near_end || cut % 4099 < 2) {
            cuts.push_back(cut);
        }
    }
    return cuts;
}

// A tree as a mount reads it: contents for a file, nothing for a directory.
using Node = std::optional<std::string>;
using Tree = std::map<Numbers, Node>;
// What a path holds: nothing when it is absent.
using Found = std::optional<Node>;

std::optional<std::string> read_directory(const MemoryVolume& volume, const Numbers& path,
                                          Tree& tree, std::uint32_t depth) {
    Numbers children;
    if (const vfs_status failure = volume.list(path, children)) {
        return "listing " + testing::PrintToString(path) + " gives " + std::to_string(failure);
    }
    for (const std::uint32_t number : children) {
        Numbers child = path;
        child.push_back(number);
        const bool directory = volume.stat(child).is_directory();
        const Contents contents = directory ? Contents{} : volume.get(child);
        if (contents.status != kOk) {
            return "reading " + testing::PrintToString(child) + " gives " +
                   std::to_string(contents.status);
        }
        if (!tree.emplace(child, directory ? Node() : Node(contents.bytes)).second) {
            return testing::PrintToString(child) + " is listed twice";
        }
        if (directory && depth < 16) {
            if (auto problem = read_directory(volume, child, tree, depth + 1)) {
                return problem;
            }
        }
    }
    return std::nullopt;
}

// Mounts `image` anew and reads all of it.
std::optional<std::string> read_volume(const std::string& image, Tree& tree) {
    MemoryVolume volume(image);
    if (const vfs_status failure = volume.check()) {
        return "the check gives " + std::to_string(failure);
    }
    if (const vfs_status failure = volume.mount()) {
        return "the mount gives " + std::to_string(failure);
    }
    tree.clear();
    return read_directory(volume, {}, tree, 0);
}

// The volume's bytes read without the core: each file entry in use, and the clusters that its links
// reach before they leave the volume, meet a free cluster or come round again. Files are told
// apart by their numbers, since the links that lead to them may be torn.
class RawVolume {
public:
    explicit RawVolume(const std::string& image)
        : image_(image),
          geometry_{peek(image, 4, 2) + 1, peek(image, 6, 2) + 1, 1U << peek(image, 10, 1)} {}

    struct File {
        std::uint32_t number;
        std::uint32_t size;
        std::vector<std::uint32_t> chain;  // Up to where it ends or breaks.
        bool sound;                        // It ends in a cluster that links to itself.
    };

    // Every entry in use that is a file, reachable or not.
    std::vector<File> all_files() const {
        std::vector<File> files;
        for (std::uint32_t index = 0; index < geometry_.entries; ++index) {
            if ((flags(index) & (kEntryInUse | kEntryDirectory)) == kEntryInUse) {
                files.push_back(file(index));
            }
        }
        return files;
    }

    std::string data(const File& file) const {
        std::string bytes;
        for (const std::uint32_t cluster : file.chain) {
            bytes += image_.substr(geometry_.data(cluster), geometry_.cluster_size);
        }
        return bytes.substr(0, file.size);
    }

private:
    std::uint32_t field(std::uint32_t index, std::uint32_t at, std::uint32_t length) const {
        return peek(image_, geometry_.entry(index) + at, length);
    }
    std::uint32_t flags(std::uint32_t index) const { return field(index, 6, 1); }

    File file(std::uint32_t index) const {
        File file{field(index, 0, 4), field(index, 7, 1) << 16 | field(index, 8, 2), {}, false};
        std::vector<bool> seen(geometry_.clusters + 1);
        for (std::uint32_t cluster = field(index, 4, 2);
             cluster != 0 && cluster <= geometry_.clusters && !seen[cluster];) {
            seen[cluster] = true;
            const std::uint32_t next = peek(image_, Geometry::link(cluster), 2);
            if (next == 0) {
                break;
            }
            file.chain.push_back(cluster);
            if (next == cluster) {
                file.sound = true;
                break;
            }
            cluster = next;
        }
        return file;
    }

    const std::string& image_;
    Geometry geometry_;
};

enum class Kind { Put, Append, Cut, Create, Unlink, Mkdir, Rmdir };

struct Step {
    Kind kind;
    Numbers path;
    std::uint32_t length = 0;  // Of what Put and Append write.

    vfs_status run(const MemoryVolume& volume) const {
        const std::string bytes = pattern(length, path.back() + length);
        switch (kind) {
        case Kind::Put:
            return volume.put(path, bytes);
        case Kind::Append:
            return volume.append(path, bytes);
        case Kind::Cut:
        case Kind::Create:
            return volume.open(path, kOpenCreate).status;
        case Kind::Unlink:
            return volume.unlink(path);
        case Kind::Mkdir:
            return volume.mkdir(path);
        case Kind::Rmdir:
            return volume.rmdir(path);
        }
        return kInvalidArgument;
    }

    // A call on the same path in the same mount after this one failed, and whether what a new
    // mount finds there agrees with its answer of success.
    vfs_status follow_up(const MemoryVolume& volume) const {
        switch (kind) {
        case Kind::Append:
        case Kind::Cut:
        case Kind::Create:
            return volume.append(path, later());
        case Kind::Unlink:
            return volume.unlink(path);
        case Kind::Rmdir:
            return volume.rmdir(path);
        default:
            return volume.mkdir(path);
        }
    }
    bool followed(const Tree& tree) const {
        const auto found = tree.find(path);
        switch (kind) {
        case Kind::Append:
        case Kind::Cut:
        case Kind::Create:
            return found != tree.end() && found->second && found->second->ends_with(later());
        case Kind::Unlink:
        case Kind::Rmdir:
            return found == tree.end();
        default:
            return found != tree.end();
        }
    }
    static std::string later() { return pattern(37, 77); }
};

// What the path in hand may hold after a call that failed: what it held before, what the call
// would have left, or on the way between them as docs/mft1.md says. A size that a torn write
// leaves at a carry may read as little as `floor` rounds the old one down to.
bool allowed(const Step& step, const Found& before, const Found& after, const Found& found,
             std::uint32_t floor) {
    if (found == before || found == after) {
        return true;
    }
    if (!found || !*found || !after || !*after) {
        return false;
    }
    const std::string& bytes = **found;
    const std::string& meant = **after;
    if (step.kind == Kind::Put) {
        return !before && (meant.starts_with(bytes) || bytes.starts_with(meant));
    }
    if (!before || !*before) {
        return false;
    }
    const std::string& old = **before;
    if (step.kind == Kind::Cut) {
        return old.starts_with(bytes);
    }
    if (step.kind != Kind::Append) {
        return false;
    }
    // A torn size may also reach past what was written, up to the end of the chain.
    return bytes.size() > meant.size()
               ? bytes.starts_with(meant)
               : meant.starts_with(bytes) && bytes.size() >= old.size() / floor * floor;
}

struct Workload {
    const char* label;
    const char* name;
    Geometry geometry;
    std::vector<Step> setup;
    std::vector<Step> swept;
};

void PrintTo(const Workload& workload, std::ostream* out) {
    *out << workload.name;
}

std::vector<Workload> workloads() {
    using K = Kind;
    constexpr std::uint32_t kFiles = 256;  // Fill entries 0 to 255.
    std::vector<Step> many;
    for (std::uint32_t number = 0; number < kFiles; ++number) {
        many.push_back({K::Create, {1000 + number}});
    }
    // Entry 255 heads the top level, and entry 256 follows it.
    std::vector<Step> rooted = many;
    rooted.push_back({K::Create, {1}});
    for (std::uint32_t number = 0; number + 1 < kFiles; ++number) {
        rooted.push_back({K::Unlink, {1000 + number}});
    }
    return {
        // File 1 ends in cluster 255, and its block of 256 is full: the join changes both bytes.
        {"JoinAt256",
         "append across clusters 255 and 256",
         {300, 4, 16},
         {{K::Put, {2}, 16}, {K::Put, {1}, 254 * 16}},
         {{K::Append, {1}, 40}}},
        // Clusters 0xFE01 to 0xFEFF hold file 1, and 0xFE00 ends file 2.
        {"JoinAt0xFF00",
         "append across clusters 0xFEFF and 0xFF00",
         {0xFF10, 4, 1},
         {{K::Put, {2}, 0xFE00}, {K::Put, {1}, 0xFF}},
         {{K::Append, {1}, 20}}},
        {"SizeCarries",
         "sizes past 255 and past 65535 bytes",
         {4200, 4, 16},
         {{K::Put, {1}, 255}, {K::Put, {2}, 65500}},
         {{K::Append, {1}, 10}, {K::Append, {2}, 100}}},
        // File 1 starts in cluster 255 and goes on from 256.
        {"ChainAcross256",
         "cut-back, append and unlink of a chain across 255 and 256",
         {400, 4, 16},
         {{K::Put, {2}, 254 * 16}, {K::Put, {1}, 2000}},
         {{K::Cut, {1}}, {K::Append, {1}, 300}, {K::Unlink, {1}}}},
        {"EntriesAcross256",
         "entries 255, 256 and 257",
         {300, 300, 1},
         many,
         {{K::Create, {1}},
          {K::Create, {2}},
          {K::Create, {3}},
          {K::Unlink, {1255}},
          {K::Unlink, {1}},
          {K::Unlink, {2}}}},
        {"RootAcross256",
         "the root across entries 255 and 256",
         {300, 300, 1},
         rooted,
         {{K::Unlink, {1255}}, {K::Create, {2}}, {K::Unlink, {1}}}},
        // Entry 0 was freed with a size that its new file must not take over.
        {"FirstFile",
         "the first file of an empty volume",
         {8, 4, 16},
         {{K::Put, {5}, 100}, {K::Unlink, {5}}},
         {{K::Create, {1}}, {K::Unlink, {1}}}},
        {"LastUsableCluster",
         "the last usable cluster of 65536",
         {65536, 4, 1},
         {{K::Put, {1}, 65534}},
         {{K::Append, {1}, 1}, {K::Append, {1}, 1}, {K::Unlink, {1}}, {K::Create, {1}}}},
        {"NestedDirectories",
         "nested directories on a small volume",
         {12, 8, 16},
         {{K::Mkdir, {1}}, {K::Put, {1, 2}, 20}, {K::Put, {4}, 40}},
         {{K::Mkdir, {1, 3}},
          {K::Mkdir, {1, 5}},
          {K::Create, {1, 3, 6}},
          {K::Append, {1, 3, 6}, 50},
          {K::Mkdir, {1, 7}},
          {K::Rmdir, {1, 5}},
          {K::Unlink, {1, 2}},
          {K::Unlink, {1, 3, 6}},
          {K::Rmdir, {1, 3}},
          {K::Unlink, {4}},
          {K::Rmdir, {1, 7}},
          {K::Put, {8}, 20},
          {K::Rmdir, {1}}}},
    };
}

Tree tree_of(const MemoryVolume& volume) {
    Tree tree;
    if (auto problem = read_directory(volume, {}, tree, 0)) {
        ADD_FAILURE() << *problem;
    }
    return tree;
}

Found at(const Tree& tree, const Numbers& path) {
    const auto found = tree.find(path);
    return found == tree.end() ? Found() : Found(found->second);
}

// Whether `found` has every path of `expected` but `skip` as it was, and nothing more but `skip`
// and `extra`.
std::optional<std::string> others_as_before(const Tree& expected, const Tree& found,
                                            const Numbers& skip, const Numbers& extra = {}) {
    for (const auto& [path, contents] : expected) {
        if (path != skip && at(found, path) != Found(contents)) {
            return testing::PrintToString(path) + " is not as it was";
        }
    }
    for (const auto& [path, contents] : found) {
        if (path != skip && path != extra && !expected.contains(path)) {
            return testing::PrintToString(path) + " appears";
        }
    }
    return std::nullopt;
}

// Whether the raw bytes hold each untouched file in a sound chain of its own, and whether the
// chains that entries in use reach share no cluster with that of the file numbered `fresh`.
std::optional<std::string> raw_sound(const std::string& image, const Tree& expected,
                                     const Numbers& touched, std::uint32_t fresh = 0) {
    const RawVolume raw(image);
    std::vector<RawVolume::File> files = raw.all_files();
    std::vector<bool> owned(peek(image, 4, 2) + 2);
    for (const auto& [path, contents] : expected) {
        if (path == touched || !contents) {
            continue;
        }
        const auto found = std::ranges::find_if(files, [&](const RawVolume::File& file) {
            return file.number == path.back() && file.sound && raw.data(file) == *contents;
        });
        if (found == files.end()) {
            return "the raw bytes lose " + testing::PrintToString(path);
        }
        for (const std::uint32_t cluster : found->chain) {
            if (owned[cluster]) {
                return "raw cluster " + std::to_string(cluster) + " is in two chains";
            }
            owned[cluster] = true;
        }
        found->number = 0;  // Each entry stands for one path.
    }
    if (fresh == 0) {
        return std::nullopt;
    }
    files = raw.all_files();
    const auto taken = std::ranges::find_if(
        files, [&](const RawVolume::File& file) { return file.number == fresh; });
    if (taken == files.end()) {
        return "the raw bytes lose the new file";
    }
    std::vector<bool> handed_out(owned.size());
    for (const std::uint32_t cluster : taken->chain) {
        handed_out[cluster] = true;
    }
    std::size_t holders = 0;
    for (const RawVolume::File& file : files) {
        for (const std::uint32_t cluster : file.chain) {
            holders += handed_out[cluster] ? 1 : 0;
        }
    }
    if (holders != taken->chain.size()) {
        return "a cluster handed out later is reached by another chain too";
    }
    return std::nullopt;
}

// Removes every path of `tree` but `touched`: the files first, in order, and then the directories,
// the deepest first. Gives those removed. No removal may meet a damaged link.
std::optional<std::string> remove_others(const MemoryVolume& volume, const Tree& tree,
                                         const Numbers& touched, Tree& removed) {
    const auto remove = [&](const Numbers& path,
                            const Node& contents) -> std::optional<std::string> {
        const vfs_status status = contents ? volume.unlink(path) : volume.rmdir(path);
        if (status == kBadClusterLink || status == kBadDirectoryLink) {
            return "removing " + testing::PrintToString(path) + " gives " + std::to_string(status);
        }
        if (status == kOk) {
            removed.emplace(path, contents);
        }
        return std::nullopt;
    };
    for (const auto& [path, contents] : tree) {
        if (path != touched && contents) {
            if (auto problem = remove(path, contents)) {
                return problem;
            }
        }
    }
    for (auto node = tree.rbegin(); node != tree.rend(); ++node) {
        if (node->first != touched && !node->second) {
            if (auto problem = remove(node->first, node->second)) {
                return problem;
            }
        }
    }
    return std::nullopt;
}

class Sweep {
public:
    explicit Sweep(const Workload& workload) : workload_(workload) {}

    // Runs the swept call `step` from `before`, where the reference run took `writes`.
    void run(const Step& step, const std::string& before, const Tree& old_tree,
             const Tree& new_tree, const std::vector<Access>& writes) {
        for (std::size_t mode = 0; mode < std::size(kModes); ++mode) {
            for (std::size_t write = 0; write < writes.size(); ++write) {
                for (const std::uint32_t cut : cuts_of(writes[write].length)) {
                    std::ostringstream where;
                    where << workload_.name << ", " << kindName(step) << " "
                          << testing::PrintToString(step.path) << ", write " << write << " cut at "
                          << cut;
                    ++runs_;
                    if (auto problem = one_run(step, before, old_tree, new_tree, kModes[mode],
                                               write, cut, writes[write].length)) {
                        auto& [count, first] = failures_[kModeNames[mode]];
                        if (count++ == 0) {
                            first = where.str() + ": " + *problem;
                        }
                    }
                }
            }
        }
    }

    std::size_t runs() const { return runs_; }
    const std::map<std::string, std::pair<int, std::string>>& failures() const { return failures_; }

private:
    static std::string kindName(const Step& step) {
        constexpr const char* kNames[] = {"put",    "append", "cut-back", "create",
                                          "unlink", "mkdir",  "rmdir"};
        return kNames[static_cast<int>(step.kind)];
    }

    std::optional<std::string> one_run(const Step& step, const std::string& before,
                                       const Tree& old_tree, const Tree& new_tree, Mode mode,
                                       std::size_t write, std::uint32_t cut,
                                       std::uint32_t length) const {
        MemoryVolume volume(before);
        if (volume.mount() != kOk) {
            return "the volume before does not mount";
        }
        arm(volume, mode, write, cut, length);
        const vfs_status status = step.run(volume);

        // The volume as the failed call left it.
        Tree left;
        if (auto problem = read_volume(volume.image, left)) {
            return problem;
        }
        const auto found = at(left, step.path);
        if (status == kOk && found != at(new_tree, step.path)) {
            return "the call answers success, but a new mount lacks its change";
        }
        const bool write_back_torn =
            mode == Mode::WriteBackTornThenDies || mode == Mode::BothTornThenDies;
        const std::uint32_t floor = write_back_torn ? 65536 : 256;
        if (!allowed(step, at(old_tree, step.path), at(new_tree, step.path), found, floor)) {
            return "the path in hand holds " + testing::PrintToString(found);
        }
        if (auto problem = others_as_before(old_tree, left, step.path)) {
            return problem;
        }
        if (auto problem = raw_sound(volume.image, old_tree, step.path)) {
            return problem;
        }

        // Later calls of the same mount: each success must be on the volume, and every other
        // file and directory can still be removed.
        const std::string failed = volume.image;
        const Numbers other{0xBEEF};
        const vfs_status created = volume.put(other, Step::later());
        Tree removed;
        if (auto problem = remove_others(volume, old_tree, step.path, removed)) {
            return "in the same mount, " + *problem;
        }
        const vfs_status followed = step.follow_up(volume);
        Tree later;
        if (auto problem = read_volume(volume.image, later)) {
            return "after later calls, " + *problem;
        }
        if (followed == kOk && !step.followed(later)) {
            return "a later call on the path answers success, but a new mount lacks it";
        }
        if (created == kOk && at(later, other) != Found(Step::later())) {
            return "a later create answers success, but a new mount lacks it";
        }
        Tree kept = old_tree;
        std::erase_if(kept, [&](const auto& node) { return removed.contains(node.first); });
        if (auto problem = others_as_before(kept, later, step.path, other)) {
            return "after later calls, " + *problem;
        }
        return fill(failed, step, old_tree);
    }

    // A new file then takes every free cluster, and the path in hand is removed: no other file
    // may lose a byte to either.
    std::optional<std::string> fill(std::string image, const Step& step,
                                    const Tree& old_tree) const {
        MemoryVolume volume(std::move(image));
        if (volume.mount() != kOk) {
            return "no mount for the fill";
        }
        constexpr std::uint32_t kFresh = 0xF111;
        const Numbers fresh{kFresh};
        const Geometry& geometry = workload_.geometry;
        const vfs_status filled =
            volume.put(fresh, pattern((geometry.clusters + 1) * geometry.cluster_size, 3));
        if (filled != kNoSpace && filled != kNoFreeEntry) {
            return "the fill gives " + std::to_string(filled);
        }
        Tree tree;
        if (auto problem = read_volume(volume.image, tree)) {
            return "after the fill, " + *problem;
        }
        if (auto problem = others_as_before(old_tree, tree, step.path, fresh)) {
            return "after the fill, " + *problem;
        }
        // On a full volume the new file finds no cluster.
        const bool made = tree.contains(fresh);
        if (auto problem = raw_sound(volume.image, old_tree, step.path, made ? kFresh : 0)) {
            return "after the fill, " + *problem;
        }
        const vfs_status gone = step.kind == Kind::Mkdir || step.kind == Kind::Rmdir
                                    ? volume.rmdir(step.path)
                                    : volume.unlink(step.path);
        if (gone != kOk && gone != kNotFound) {
            return "removing the path in hand gives " + std::to_string(gone);
        }
        const Found fresh_bytes = at(tree, fresh);
        if (auto problem = read_volume(volume.image, tree)) {
            return "after the removal, " + *problem;
        }
        if (auto problem = others_as_before(old_tree, tree, step.path, fresh)) {
            return "after the removal, " + *problem;
        }
        if (at(tree, fresh) != fresh_bytes) {
            return "the removal harms the new file";
        }
        Tree removed;
        if (auto problem = remove_others(volume, old_tree, step.path, removed)) {
            return "on a new mount, " + *problem;
        }
        if (removed.size() != old_tree.size() - (old_tree.contains(step.path) ? 1 : 0)) {
            return "on a new mount, a file or directory cannot be removed";
        }
        if (auto problem = read_volume(volume.image, tree)) {
            return "after removing all, " + *problem;
        }
        const Tree only_fresh = {{fresh, fresh_bytes.value_or(Node())}};
        if (auto problem = others_as_before(fresh_bytes ? only_fresh : Tree{}, tree, {})) {
            return "after removing all, " + *problem;
        }
        return std::nullopt;
    }

    const Workload& workload_;
    std::size_t runs_ = 0;
    std::map<std::string, std::pair<int, std::string>> failures_;
};

class Mft1TornWrite : public testing::TestWithParam<Workload> {};

TEST_P(Mft1TornWrite, ADeviceThatDiesMidWriteHarmsNoOtherFile) {
    const Workload& workload = GetParam();
    MemoryVolume reference(workload.geometry);
    for (const Step& step : workload.setup) {
        ASSERT_EQ(step.run(reference), kOk);
    }
    Sweep sweep(workload);
    for (const Step& step : workload.swept) {
        const std::string before = reference.image;
        const Tree old_tree = tree_of(reference);
        reference.writes.clear();
        step.run(reference);
        sweep.run(step, before, old_tree, tree_of(reference), reference.writes);
    }
    std::ostringstream failures;
    for (const auto& [mode, failure] : sweep.failures()) {
        failures << "device " << mode << ": " << failure.first << " runs fail; first "
                 << failure.second << "\n";
    }
    EXPECT_EQ(failures.str(), "") << "of " << sweep.runs() << " runs";
}

INSTANTIATE_TEST_SUITE_P(Workloads, Mft1TornWrite, testing::ValuesIn(workloads()),
                         [](const testing::TestParamInfo<Workload>& workload) {
                             return workload.param.label;
                         });

}  // namespace
}  // namespace storagefs::test
