#include "storagefs/mft1/mount_repair.h"

#include <algorithm>
#include <cstddef>

#include "runtime/heap.h"
#include "storagefs/mft1/lookup.h"

namespace storagefs {
namespace {

// A link from the entry `holder`, its first child or its next sibling, to `target`.
struct Link {
    Holder::Kind kind;
    std::uint16_t holder;
    std::uint16_t target;
};

// A list that ends at `holder`: its link of this kind leads to itself, or was cut.
struct End {
    Holder::Kind kind;
    std::uint16_t holder;
    bool cut;
};

// Finds the entries that the links from the root reach, each by one link only. Where two links
// lead to one entry, the one that its back link names wins, because a torn link leads to an entry
// at random; a removal that stopped half way may have left that back link on an entry which the
// root no longer reaches, so a link that it does not name is followed too, once no other led
// there. A link that loses, or that leads out of the table or to a free entry, ends its list.
// Where a list ends so, or ends at an entry whose torn link came to read as its own index, the
// entry that the root no longer reaches and whose back link names that end goes on with it: a
// removal or a creation leaves the entry that the torn link led to, or was to lead to, so marked.
class EntryWalk {
public:
    explicit EntryWalk(mft1_fs& fs) : fs_(fs), count_(fs.entry_count) {}

    vfs_status run() {
        reached_ = kvl::allocate_array<bool>(count_);
        pointed_ = kvl::allocate_array<bool>(count_);
        pending_ = kvl::allocate_array<std::uint16_t>(count_);
        deferred_ = kvl::allocate_array<Link>(2 * std::size_t{count_});
        ends_ = kvl::allocate_array<End>(2 * std::size_t{count_});
        first_by_back_ = kvl::allocate_array<std::uint32_t>(count_);
        next_by_back_ = kvl::allocate_array<std::uint32_t>(count_);
        if (!reached_ || !pointed_ || !pending_ || !deferred_ || !ends_ || !first_by_back_ ||
            !next_by_back_) {
            return kOutOfMemory;
        }
        mark_pointed();
        group_by_back();
        start_at_root();
        walk();
        keep_links_inside();
        return kOk;
    }

    [[nodiscard]] bool reached(std::uint32_t index) const { return reached_[index]; }

private:
    [[nodiscard]] mft1_entry& entry(std::uint32_t index) const { return fs_.entries[index]; }
    [[nodiscard]] bool live(std::uint32_t index) const {
        return index < count_ && entry(index).in_use();
    }

    void mark_pointed() {
        for (std::uint32_t index = 0; index < count_; ++index) {
            const mft1_entry& held = entry(index);
            if (!held.in_use()) {
                continue;
            }
            if (held.is_directory() && held.first != index && held.first < count_) {
                pointed_[held.first] = true;
            }
            if (held.next != index && held.next < count_) {
                pointed_[held.next] = true;
            }
        }
    }

    // Lists, for each index, the entries in use whose back link names it.
    void group_by_back() {
        std::fill_n(first_by_back_.get(), count_, count_);
        for (std::uint32_t index = count_; index-- > 0;) {
            const std::uint32_t back = entry(index).back;
            if (live(index) && back < count_) {
                next_by_back_[index] = first_by_back_[back];
                first_by_back_[back] = index;
            }
        }
    }

    // Whether an entry is marked as the first of the top level: its back link is its own.
    [[nodiscard]] bool marked_first(std::uint32_t index) const {
        return live(index) && entry(index).back == index;
    }

    // A root that names no entry so marked was torn, or left by a removal that stopped half way.
    // The entry that is still marked so, and that no link leads to, takes its place: a removal
    // marks the next entry before it moves the root, so this is the entry it was removing.
    void start_at_root() {
        const std::uint32_t root = fs_.header.root;
        if (marked_first(root)) {
            claim(root, root);
            return;
        }
        for (std::uint32_t index = 0; index < count_; ++index) {
            if (marked_first(index) && !pointed_[index]) {
                move_root(index);
                claim(index, index);
                return;
            }
        }
        if (live(root) && !pointed_[root]) {
            claim(root, root);
            return;
        }
        // The top level is empty, and its root must be a free entry.
        for (std::uint32_t index = 0; index < count_ && (root >= count_ || live(root)); ++index) {
            if (!entry(index).in_use()) {
                move_root(index);
                return;
            }
        }
    }

    void move_root(std::uint32_t index) {
        fs_.header.root = static_cast<std::uint16_t>(index);
        fs_.repaired = true;
    }

    void claim(std::uint32_t index, std::uint32_t holder) {
        reached_[index] = true;
        pending_[pending_count_++] = static_cast<std::uint16_t>(index);
        if (entry(index).back >= count_) {
            entry(index).back = static_cast<std::uint16_t>(holder);
            fs_.repaired = true;
        }
    }

    [[nodiscard]] Le16& link_of(Holder::Kind kind, std::uint16_t holder) const {
        mft1_entry& held = entry(holder);
        return kind == Holder::Kind::Directory ? held.first : held.next;
    }

    void cut(const Link& link) {
        link_of(link.kind, link.holder) = link.holder;
        fs_.repaired = true;
        ends_[ends_count_++] = {link.kind, link.holder, true};
    }

    // Whether `index`, which the root does not reach, continues the list that ends at `end`. An
    // end that reads as sound is taken for torn only where it reads as a removal would have left
    // it, with one byte of the leaving entry's index and the other of its successor's, and that
    // successor is cut off too: an entry left over from a call that failed at a true end, or one
    // that nothing ever linked in, stays where it is.
    [[nodiscard]] bool continues(const End& end, std::uint32_t index) const {
        const mft1_entry& held = entry(index);
        if (reached_[index] || held.is_first() != (end.kind == Holder::Kind::Directory)) {
            return false;
        }
        if (end.cut) {
            return true;
        }
        const std::uint32_t next = held.next;
        if (next == index || !live(next) || reached_[next]) {
            return false;
        }
        constexpr std::uint32_t kHigh = 0xFF00;
        constexpr std::uint32_t kLow = 0xFF;
        return end.holder == ((index & kHigh) | (next & kLow)) ||
               end.holder == ((next & kHigh) | (index & kLow));
    }

    void mend(const End& end) {
        for (std::uint32_t index = first_by_back_[end.holder]; index < count_;
             index = next_by_back_[index]) {
            if (continues(end, index)) {
                link_of(end.kind, end.holder) = static_cast<std::uint16_t>(index);
                fs_.repaired = true;
                claim(index, end.holder);
                return;
            }
        }
    }

    void visit(const Link& link) {
        if (!live(link.target) || reached_[link.target]) {
            cut(link);
        } else if (entry(link.target).back == link.holder) {
            claim(link.target, link.holder);
        } else {
            deferred_[deferred_count_++] = link;
        }
    }

    void expand(std::uint16_t index) {
        const mft1_entry& held = entry(index);
        if (held.is_directory()) {
            follow(Holder::Kind::Directory, index, held.first);
        }
        follow(Holder::Kind::Sibling, index, held.next);
    }

    void follow(Holder::Kind kind, std::uint16_t holder, std::uint16_t target) {
        if (target == holder) {
            ends_[ends_count_++] = {kind, holder, false};
        } else {
            visit({kind, holder, target});
        }
    }

    // Forward links go before back links: a list's ends are mended only once no forward link
    // is left to follow.
    void walk() {
        std::size_t taken = 0;
        std::size_t mended = 0;
        for (;;) {
            while (pending_count_ > 0) {
                expand(pending_[--pending_count_]);
            }
            if (taken < deferred_count_) {
                const Link link = deferred_[taken++];
                if (reached_[link.target]) {
                    cut(link);
                } else {
                    claim(link.target, link.holder);
                }
            } else if (mended < ends_count_) {
                mend(ends_[mended++]);
            } else {
                return;
            }
        }
    }

    // Entries that the root does not reach keep their links, but inside the table.
    void keep_links_inside() {
        for (std::uint32_t index = 0; index < count_; ++index) {
            mft1_entry& held = entry(index);
            for (Le16* link : {&held.back, &held.next}) {
                if (*link >= count_) {
                    *link = static_cast<std::uint16_t>(index);
                    fs_.repaired = true;
                }
            }
        }
    }

    mft1_fs& fs_;
    std::uint32_t count_;
    kvl::HeapBlock<bool[]> reached_;
    kvl::HeapBlock<bool[]> pointed_;  // By a link of an entry in use.
    kvl::HeapBlock<std::uint16_t[]> pending_;
    std::size_t pending_count_ = 0;
    kvl::HeapBlock<Link[]> deferred_;
    std::size_t deferred_count_ = 0;
    kvl::HeapBlock<End[]> ends_;
    std::size_t ends_count_ = 0;
    kvl::HeapBlock<std::uint32_t[]> first_by_back_;  // count_ where none.
    kvl::HeapBlock<std::uint32_t[]> next_by_back_;
};

// Gives each file the clusters of its chain up to where the chain leaves the volume, comes round
// or meets a cluster that another file holds; each cluster that a chain reaches is taken, even
// where its link says free. The clusters that the sizes of the files the root reaches need go
// first, then the rest of their chains, then the chains of entries that nothing reaches: a torn
// link can thus take no cluster from a file that needs it.
class ChainWalk {
public:
    ChainWalk(mft1_fs& fs, const EntryWalk& entries) : fs_(fs), entries_(entries) {}

    vfs_status run() {
        owned_ = kvl::allocate_array<bool>(fs_.cluster_count + std::size_t{1});
        chains_ = kvl::allocate_array<Chain>(fs_.entry_count);
        if (!owned_ || !chains_) {
            return kOutOfMemory;
        }
        for_each_file(true, [&](std::uint32_t index) { grow(index, clusters_needed(index)); });
        for_each_file(true, [&](std::uint32_t index) { grow(index, UINT32_MAX); });
        for_each_file(false, [&](std::uint32_t index) { grow(index, UINT32_MAX); });
        for_each_file(true, [&](std::uint32_t index) { fit_size(index); });
        keep_links_inside();
        return kOk;
    }

private:
    struct Chain {
        std::uint32_t count;
        std::uint16_t last;
        bool ended;
    };

    template <class Step>
    void for_each_file(bool reached, Step step) {
        for (std::uint32_t index = 0; index < fs_.entry_count; ++index) {
            const mft1_entry& entry = fs_.entries[index];
            if (entry.in_use() && !entry.is_directory() && entries_.reached(index) == reached) {
                step(index);
            }
        }
    }

    [[nodiscard]] std::uint32_t clusters_needed(std::uint32_t index) const {
        const std::uint32_t size = fs_.entries[index].size;
        return size == 0 ? 1 : (size - 1) / fs_.cluster_size + 1;
    }

    [[nodiscard]] bool free_to_take(std::uint32_t cluster) const {
        return cluster != 0 && cluster <= fs_.last_usable_cluster() && !owned_[cluster];
    }

    void take(Chain& chain, std::uint16_t cluster) {
        owned_[cluster] = true;
        if (fs_.link(cluster) == kFreeLink) {
            end_at(cluster);
        }
        chain.last = cluster;
        ++chain.count;
    }

    void end_at(std::uint16_t cluster) {
        fs_.link(cluster) = cluster;
        fs_.repaired = true;
    }

    void grow(std::uint32_t index, std::uint32_t limit) {
        Chain& chain = chains_[index];
        if (chain.count == 0 && !chain.ended) {
            // A file without a cluster of its own is refused: a read, write or removal of it would
            // reach another file's.
            const std::uint16_t first = fs_.entries[index].first;
            chain.ended = !free_to_take(first);
            if (chain.ended) {
                fs_.entries[index].first = 0;
                fs_.repaired = fs_.repaired || first != 0;
                return;
            }
            take(chain, first);
        }
        while (!chain.ended && chain.count < limit) {
            const std::uint16_t next = fs_.link(chain.last);
            chain.ended = next == chain.last || !free_to_take(next);
            if (!chain.ended) {
                take(chain, next);
            } else if (next != chain.last) {
                end_at(chain.last);
            }
        }
    }

    // A size torn at its top byte can lie beyond the chain.
    void fit_size(std::uint32_t index) {
        mft1_entry& entry = fs_.entries[index];
        const std::uint64_t held = std::uint64_t{chains_[index].count} * fs_.cluster_size;
        if (chains_[index].count != 0 && entry.size > held) {
            entry.size = static_cast<std::uint32_t>(held);
            fs_.repaired = true;
        }
    }

    // Clusters that no chain reaches stay as they are, lost where taken, but inside the table.
    void keep_links_inside() {
        for (std::uint32_t cluster = 1; cluster <= fs_.cluster_count; ++cluster) {
            if (fs_.link(cluster) > fs_.cluster_count) {
                end_at(static_cast<std::uint16_t>(cluster));
            }
        }
    }

    mft1_fs& fs_;
    const EntryWalk& entries_;
    kvl::HeapBlock<bool[]> owned_;
    kvl::HeapBlock<Chain[]> chains_;
};

}  // namespace

vfs_status repair_tables(mft1_fs& fs) {
    EntryWalk entries(fs);
    if (const vfs_status failure = entries.run()) {
        return failure;
    }
    ChainWalk chains(fs, entries);
    return chains.run();
}

}  // namespace storagefs
