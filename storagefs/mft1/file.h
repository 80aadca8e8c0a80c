#pragma once

// The inside of an open MFT1 file.

#include <cstdint>

#include "storagefs/mft1/mount.h"

namespace storagefs {

// A cluster of a file, and the file offset at which it starts.
struct ChainCursor {
    std::uint32_t offset;
    std::uint16_t cluster;
};

}  // namespace storagefs

struct mft1_file {
    mft1_fs* fs;
    std::uint32_t position;
    // The cluster used last, if any, so that sequential access does not walk the chain anew.
    storagefs::ChainCursor cached;
    // Whether the chain was seen to end. Until then it may come round in a circle, and a transfer
    // would go round with it, over the file's own first bytes.
    bool chain_checked;
    std::uint16_t index;
    std::uint32_t flags;
    // The mount lists its open files, to tell them when their clusters or their entry are gone.
    mft1_file* next_open;
    bool removed;

    [[nodiscard]] mft1_entry& entry() const { return fs->entries[index]; }
};
