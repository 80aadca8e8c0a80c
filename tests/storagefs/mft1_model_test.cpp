// Long random runs of the MFT1 core against a plain tree of strings.

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <map>
#include <random>

#include "storagefs/mft1/mount.h"
#include "tests/storagefs/memory_volume.h"

namespace storagefs::test {
namespace {

// Runs the same random calls on a MemoryVolume and on a tree held in memory, and fails when the
// two disagree. Each step draws an operation, works out the expected status from the tree,
// compares it with the volume's answer and keeps the tree in line. The path map owns the nodes and
// open handles watch them weakly, so removing a path is what marks its handles as stale. Free
// counts are compared after each step and the whole tree now and then.
struct Node {
    bool directory = false;
    std::uint32_t attributes = 0;
    std::uint32_t clusters = 0;  // A write that runs out of space leaves more than `bytes` needs.
    std::string bytes;
    Numbers children;  // Oldest first.
};

// The weak pointer expires once remove() drops the node, and calls through `file` must then give
// kNotFound. `position` is tracked apart from the file's own, so that read() can compare the two.
struct Handle {
    File file;
    std::weak_ptr<Node> node;
    std::uint32_t position = 0;
};

// The path must not be empty: the root has no parent.
Numbers parent_of(const Numbers& path) {
    return {path.begin(), path.end() - 1};
}

class ModelRun {
public:
    ModelRun(const Geometry& geometry, std::uint32_t seed)
        : geometry_(geometry), random_(seed), volume_(geometry) {
        nodes_[{}] = std::make_shared<Node>(Node{.directory = true});
    }

    void step() {
        using R = ModelRun;
        static constexpr std::array kSteps = {
            &R::create, &R::create, &R::open,  &R::mkdir, &R::unlink, &R::unlink, &R::rmdir,
            &R::rmdir,  &R::write,  &R::write, &R::write, &R::read,   &R::read,   &R::seek};
        (this->*kSteps[below(kSteps.size())])();
        if (below(200) == 0) {
            handles_.clear();
            EXPECT_EQ(volume_.check(), kOk);
            ASSERT_EQ(volume_.mount(), kOk);
        }
        // Checked after refused calls as well, so a failure that keeps a cluster or an entry shows
        // at once.
        EXPECT_EQ(volume_.fs()->free_clusters, free_clusters());
        EXPECT_EQ(volume_.fs()->free_entries, free_entries());
        if (below(10) == 0) {
            compare_tree();
        }
    }

    // How often each status was met, to show that the run went everywhere.
    std::map<vfs_status, int> met;

private:
    // Takes a remainder rather than a standard distribution, whose results differ between
    // libraries, so a seed repeats its run. `limit` must not be zero.
    std::uint32_t below(std::size_t limit) { return static_cast<std::uint32_t>(random_() % limit); }
    std::uint32_t some_length() { return below(geometry_.cluster_size * 4 + 1); }

    // Starts from a path in the tree and adds numbers with a chance of one in three each; the root
    // gets at least one. Drawing from four numbers makes paths collide often, and adding below a
    // file or an absent path brings up kNotDirectory and kNotFound.
    Numbers some_path() {
        Numbers path = std::next(nodes_.begin(), below(nodes_.size()))->first;
        while (path.empty() || below(3) == 0) {
            path.push_back(below(4));
        }
        return path;
    }

    Handle* some_handle() {
        return handles_.empty() ? nullptr : &*std::next(handles_.begin(), below(handles_.size()));
    }

    bool agrees(vfs_status actual, vfs_status expected) {
        EXPECT_EQ(actual, expected);
        ++met[expected];
        return actual == kOk && expected == kOk;
    }

    std::uint32_t free_clusters() const {
        std::uint32_t free = geometry_.clusters;
        for (const auto& [path, node] : nodes_) {
            free -= node->clusters;
        }
        return free;
    }
    std::size_t free_entries() const { return geometry_.entries - (nodes_.size() - 1); }

    // Climbs to the nearest ancestor that exists and hands its failure down. With {1} a file, {1,
    // 2, 3} asks {1, 2}, which asks {1} for a directory and gets kNotDirectory; that is the answer
    // for both. Below a real directory an absent path is kNotFound.
    vfs_status expect_kind(const Numbers& path, bool directory) const {
        if (const auto found = nodes_.find(path); found != nodes_.end()) {
            const vfs_status mismatch = directory ? kNotDirectory : kIsDirectory;
            return found->second->directory == directory ? kOk : mismatch;
        }
        const vfs_status parent = expect_kind(parent_of(path), true);
        return parent != kOk ? parent : kNotFound;
    }

    // The order decides which status wins: a bad parent before a full table, and a full table
    // before a lack of clusters.
    vfs_status expect_room(const Numbers& path, std::uint32_t clusters) const {
        if (const vfs_status failure = expect_kind(parent_of(path), true)) {
            return failure;
        }
        if (free_entries() == 0) {
            return kNoFreeEntry;
        }
        return free_clusters() < clusters ? kNoSpace : kOk;
    }

    Node& make(const Numbers& path) {
        // A file created again keeps its node, so handles opened earlier stay live; a new one goes
        // last among its siblings.
        if (!nodes_.contains(path)) {
            nodes_[path] = std::make_shared<Node>();
            nodes_[parent_of(path)]->children.push_back(path.back());
        }
        return *nodes_[path];
    }

    void remove(const Numbers& path) {
        nodes_.erase(path);
        std::erase(nodes_[parent_of(path)]->children, path.back());
    }

    void keep(File file, const Numbers& path) {
        handles_.push_back({std::move(file), nodes_[path]});
        if (handles_.size() > 4) {
            handles_.erase(std::next(handles_.begin(), below(handles_.size())));
        }
    }

    void create() {
        const Numbers path = some_path();
        const std::uint32_t attributes = below(256);
        File file = volume_.open(path, kOpenCreate, attributes);
        if (agrees(file.status,
                   nodes_.contains(path) ? expect_kind(path, false) : expect_room(path, 1))) {
            make(path) = {.attributes = attributes & 15, .clusters = 1};
            keep(std::move(file), path);
        }
    }

    void open() {
        const Numbers path = some_path();
        // A read-only handle writes too: only a volume without a write callback refuses.
        File file = volume_.open(path, below(4) == 0 ? kOpenReadOnly : 0);
        if (agrees(file.status, expect_kind(path, false))) {
            keep(std::move(file), path);
        }
    }

    void mkdir() {
        const Numbers path = some_path();
        const std::uint32_t attributes = below(256);
        if (agrees(volume_.mkdir(path, attributes),
                   nodes_.contains(path) ? kExists : expect_room(path, 0))) {
            make(path) = {.directory = true, .attributes = attributes & 15};
        }
    }

    void unlink() {
        const Numbers path = some_path();
        if (agrees(volume_.unlink(path), expect_kind(path, false))) {
            remove(path);
        }
    }

    void rmdir() {
        const Numbers path = some_path();
        const vfs_status found = expect_kind(path, true);
        const bool occupied = found == kOk && !nodes_[path]->children.empty();
        if (agrees(volume_.rmdir(path), occupied ? kNotEmpty : found)) {
            remove(path);
        }
    }

    // Gives how many of the bytes fit.
    std::uint32_t write_to_model(Node& node, std::uint32_t position, std::string_view bytes) {
        const std::uint32_t size = geometry_.cluster_size;
        const auto end = static_cast<std::uint32_t>(position + bytes.size());
        // The chain never shrinks here and grows at most by what is free. With 16-byte clusters,
        // one held and one free, 40 bytes at position 10 end at 50 and would need 4 clusters; the
        // clamp gives 2, `stop` is 32 and 22 bytes fit.
        node.clusters =
            std::clamp((end + size - 1) / size, node.clusters, node.clusters + free_clusters());
        const std::uint32_t stop = std::min(end, node.clusters * size);
        // Clusters gained on the way to a position that was not reached stay with the node, but
        // its bytes are not extended.
        if (stop <= position) {
            return 0;
        }
        // resize() fills a gap before the position with zeros, as the volume must; the maximum
        // keeps the tail when the write ends inside the file.
        node.bytes.resize(std::max<std::size_t>(node.bytes.size(), stop));
        node.bytes.replace(position, stop - position, bytes.substr(0, stop - position));
        return stop - position;
    }

    void write() {
        Handle* const handle = some_handle();
        if (handle == nullptr) {
            return;
        }
        const std::string bytes = pattern(some_length() + 1, below(1000));
        const vfs_status status = handle->file.write(bytes);
        std::uint32_t count = 0;
        if (handle->node.expired()) {
            agrees(status, kNotFound);
        } else {
            count = write_to_model(*handle->node.lock(), handle->position, bytes);
            agrees(status, count == bytes.size() ? kOk : kNoSpace);
        }
        EXPECT_EQ(handle->file.count, count);
        handle->position += count;
    }

    void read() {
        Handle* const handle = some_handle();
        if (handle == nullptr) {
            return;
        }
        const std::uint32_t length = some_length();
        const Contents got = handle->file.read(length);
        if (agrees(got.status, handle->node.expired() ? kNotFound : kOk)) {
            const std::string& bytes = handle->node.lock()->bytes;
            // A cut or a seek can leave the position past the end, where substr() would throw.
            const std::size_t start = std::min<std::size_t>(handle->position, bytes.size());
            EXPECT_EQ(got.bytes, bytes.substr(start, length));
            handle->position += handle->file.count;
        }
        EXPECT_EQ(handle->file.position(), handle->position);
    }

    void seek() {
        Handle* const handle = some_handle();
        if (handle == nullptr || handle->node.expired()) {
            return;
        }
        const auto size = static_cast<std::uint32_t>(handle->node.lock()->bytes.size());
        // The index doubles as the seek origin: start, current position, end. The old position
        // must be captured before it is replaced below.
        const std::array<std::uint32_t, 3> origins = {0, handle->position, size};
        const std::uint32_t origin = below(origins.size());
        handle->position = below(size + some_length() + 1);
        // The subtraction wraps and the cast makes it negative: from 20 to 5 gives 4294967281,
        // which becomes -15.
        const auto offset = static_cast<std::int32_t>(handle->position - origins[origin]);
        EXPECT_EQ(mft1_seek(handle->file.get(), offset, origin), kOk);
    }

    void compare_tree() const {
        for (const auto& [path, node] : nodes_) {
            if (!path.empty()) {
                EXPECT_EQ(volume_.stat(path).flags & 15U, node->attributes);
            }
            Numbers children;
            if (node->directory) {
                EXPECT_EQ(volume_.list(path, children), kOk);
                EXPECT_EQ(children, node->children);
            } else {
                EXPECT_EQ(volume_.get(path), (Contents{kOk, node->bytes}));
            }
        }
    }

    Geometry geometry_;
    std::mt19937 random_;
    MemoryVolume volume_;
    std::map<Numbers, std::shared_ptr<Node>> nodes_;
    std::list<Handle> handles_;
};

TEST(Mft1Model, RandomRunsAgreeWithAPlainTree) {
    constexpr Geometry kGeometries[] = {{1, 1, 1},    {3, 8, 512}, {12, 4, 4},
                                        {40, 12, 16}, {64, 24, 1}, {300, 40, 8}};
    std::map<vfs_status, int> met;
    for (const Geometry& geometry : kGeometries) {
        ModelRun run(geometry, geometry.clusters);
        for (int step = 0; step < 20000; ++step) {
            run.step();
            // An ASSERT inside step() leaves only step(), so the loop has to look for failures
            // itself.
            ASSERT_FALSE(HasFailure()) << geometry.clusters << " clusters, step " << step;
        }
        // merge() skips keys already present, so counts are not summed; only presence matters
        // below.
        met.merge(run.met);
    }
    for (const vfs_status status : {kOk, kNotFound, kExists, kNotDirectory, kIsDirectory, kNoSpace,
                                    kNotEmpty, kNoFreeEntry}) {
        EXPECT_TRUE(met.contains(status)) << status;
    }
}

}  // namespace
}  // namespace storagefs::test
