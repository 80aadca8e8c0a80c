/*
 * Turns paths into indexes of the entry table held in memory. A search goes through find_held,
 * which follows the next links of one sibling list; descend runs it on the top-level list and
 * then, through find_child, on the children of each directory found. A Holder travels along and
 * keeps the link last followed. find_place uses the same searches, and tells from the index that
 * kNotFound leaves behind where a new entry would go.
 */
#include "storagefs/mft1/lookup.h"

#include <span>

namespace storagefs {
namespace {

using Numbers = std::span<const std::uint32_t>;

// The path {2, 7, 9} gives {7, 9}, and depth 0 gives an empty span. The numbers stay in the
// caller's array.
Numbers numbers_of(mft1_path path) {
    return {path + 1, path[0]};
}

// As mft1_find_sibling; `holder` leads to `start`, and comes back as what leads to `index`.
vfs_status find_held(const mft1_fs& fs, std::uint16_t start, std::uint32_t number,
                     std::uint16_t& index, Holder& holder) {
    index = start;
    // A list without a circle visits no entry twice, so it ends within entry_count steps. Running
    // out of steps means a circle, and an index outside the table stops the loop before it is
    // used.
    for (std::uint32_t step = 0; step < fs.entry_count && index < fs.entry_count; ++step) {
        const mft1_entry& entry = fs.entries[index];
        if (entry.in_use() && entry.number == number) {
            return kOk;
        }
        // This test comes before the step, so that `index` stays on the last entry visited;
        // find_place relies on that.
        if (!entry.in_use() || entry.next == index) {
            return kNotFound;
        }
        holder = {Holder::Kind::Sibling, index};
        index = entry.next;
    }
    return kBadDirectoryLink;
}

// With kNotFound, `child` is the last child visited, or the directory itself when it is empty.
vfs_status find_child(const mft1_fs& fs, std::uint16_t directory, std::uint32_t number,
                      std::uint16_t& child, Holder& holder) {
    const mft1_entry& entry = fs.entries[directory];
    if (!entry.is_directory()) {
        return kNotDirectory;
    }
    child = directory;
    holder = {Holder::Kind::Directory, directory};
    return entry.first == directory ? kNotFound : find_held(fs, entry.first, number, child, holder);
}

// `numbers` holds at least one number.
vfs_status descend(const mft1_fs& fs, Numbers numbers, std::uint16_t& index, Holder& holder) {
    holder = {Holder::Kind::Root, fs.header.root};
    vfs_status status = find_held(fs, fs.header.root, numbers.front(), index, holder);
    for (std::size_t level = 1; status == kOk && level < numbers.size(); ++level) {
        // `index` goes in by value as the directory and by reference as the result, so find_child
        // may overwrite it while it still knows the directory.
        status = find_child(fs, index, numbers[level], index, holder);
    }
    return status;
}

vfs_status descend(const mft1_fs& fs, Numbers numbers, std::uint16_t& index) {
    Holder holder{};
    return descend(fs, numbers, index, holder);
}

}  // namespace

vfs_status mft1_find_sibling(const mft1_fs& fs, std::uint16_t start, std::uint32_t number,
                             std::uint16_t& index) {
    Holder holder{};
    return find_held(fs, start, number, index, holder);
}

vfs_status resolve_held(const mft1_fs& fs, mft1_path path, std::uint16_t& index, Holder& holder) {
    const Numbers numbers = numbers_of(path);
    if (!numbers.empty()) {
        return descend(fs, numbers, index, holder);
    }
    holder = {Holder::Kind::Root, fs.header.root};
    return mft1_resolve(fs, path, index);
}

vfs_status mft1_resolve(const mft1_fs& fs, mft1_path path, std::uint16_t& index) {
    const Numbers numbers = numbers_of(path);
    if (!numbers.empty()) {
        return descend(fs, numbers, index);
    }
    index = fs.header.root;
    if (index >= fs.entry_count) {
        return kBadDirectoryLink;
    }
    return fs.entries[index].in_use() ? kOk : kNotFound;
}

vfs_status mft1_resolve_parent(const mft1_fs& fs, mft1_path path, std::uint16_t& index) {
    const Numbers numbers = numbers_of(path);
    index = fs.header.root;
    // The test for depth 0 also keeps size() - 1 from wrapping round. The root index is returned
    // unchecked here.
    return numbers.size() <= 1 ? kOk : descend(fs, numbers.first(numbers.size() - 1), index);
}

vfs_status find_place(const mft1_fs& fs, mft1_path path, Place& place) {
    const Numbers numbers = numbers_of(path);
    if (numbers.empty()) {
        return kInvalidArgument;
    }
    std::uint16_t start = 0;
    if (const vfs_status failure = mft1_resolve_parent(fs, path, start)) {
        return failure;
    }
    const bool top_level = numbers.size() == 1;
    place = {.kind = Place::Kind::Taken, .number = numbers.back()};
    Holder holder{};
    const vfs_status status = top_level ? mft1_find_sibling(fs, start, place.number, place.index)
                                        : find_child(fs, start, place.number, place.index, holder);
    if (status != kNotFound) {
        return status;
    }
    if (fs.entries[place.index].in_use()) {
        // If directory 4 is empty, the search leaves index 4, which equals `start`. If its last
        // child is entry 5, it leaves 5, and the new entry follows that sibling. At the top level
        // `start` is itself a sibling, so equality says nothing there.
        const bool childless = !top_level && place.index == start;
        place.kind = childless ? Place::Kind::FirstInDirectory : Place::Kind::AfterSibling;
        return kOk;
    }
    // Only the root of an empty volume may be a free entry: one hung on any other would be lost.
    place.kind = Place::Kind::FirstOnVolume;
    return top_level && place.index == start ? kOk : kBadDirectoryLink;
}

}  // namespace storagefs
