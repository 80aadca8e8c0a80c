#pragma once

// The records of an MFT1 volume, byte for byte. docs/mft1.md shows how they fit together.

#include <cstddef>
#include <cstdint>

#include "storagefs/little_endian.h"

namespace storagefs {

inline constexpr std::uint32_t kMft1Magic = 0x4D465431;
inline constexpr std::uint32_t kClusterTableOffset = 64;
inline constexpr std::uint32_t kMaxFileSize = 0xFFFFFF;

// The link of a cluster that belongs to no file. Clusters count from 1.
inline constexpr std::uint16_t kFreeLink = 0;

// The bits of mft1_entry::flags.
inline constexpr std::uint8_t kEntryInUse = 0x80;
inline constexpr std::uint8_t kEntryDirectory = 0x40;
inline constexpr std::uint8_t kEntryFirst = 0x20;
inline constexpr std::uint8_t kAttributeMask = 0x0F;

// A file's size in 24 bits, the top byte ahead of the other two.
class FileSize {
public:
    FileSize() = default;
    constexpr FileSize(std::uint32_t size)
        : high_(static_cast<std::uint8_t>(size >> 16)), low_(static_cast<std::uint16_t>(size)) {}
    constexpr operator std::uint32_t() const { return std::uint32_t{high_} << 16 | low_; }

private:
    std::uint8_t high_;
    Le16 low_;
};

}  // namespace storagefs

struct mft1_header {
    storagefs::Le32 magic;
    storagefs::Le16 clusters_minus_one;
    storagefs::Le16 entries_minus_one;
    storagefs::Le16 root;  // The index of the first top-level entry.
    std::uint8_t cluster_exponent;
    std::uint8_t reserved;
};
static_assert(sizeof(mft1_header) == 12 && offsetof(mft1_header, root) == 8);

// A file or directory. A link that leads nowhere holds the entry's own index.
struct mft1_entry {
    storagefs::Le32 number;
    storagefs::Le16 first;  // A file's first cluster, or a directory's first child.
    std::uint8_t flags;
    storagefs::FileSize size;
    storagefs::Le16 reserved;
    storagefs::Le16 back;  // The previous sibling, or for a first child its directory.
    storagefs::Le16 next;

    [[nodiscard]] bool in_use() const { return (flags & storagefs::kEntryInUse) != 0; }
    [[nodiscard]] bool is_directory() const { return (flags & storagefs::kEntryDirectory) != 0; }
    [[nodiscard]] bool is_first() const { return (flags & storagefs::kEntryFirst) != 0; }
};
static_assert(sizeof(mft1_entry) == 16 && offsetof(mft1_entry, size) == 7 &&
              offsetof(mft1_entry, back) == 12);
