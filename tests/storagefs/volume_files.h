#pragma once

// Whole files through the volume layer.

#include <string_view>

#include "storagefs/files.h"
#include "tests/storagefs/memory_volume.h"

namespace storagefs::test {

inline vfs_status put(vantry_volume* volume, const Path& path, std::string_view bytes,
                      std::uint32_t flags = kVfsCreate) {
    vantry_file* file = nullptr;
    if (const vfs_status failure = vantry_open(volume, path, flags, &file)) {
        return failure;
    }
    const vfs_status status =
        vantry_write(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
    vantry_close(file);
    return status;
}

inline Contents get(vantry_volume* volume, const Path& path) {
    constexpr std::uint32_t kPlenty = 256 * 1024;
    vantry_file* file = nullptr;
    if (const vfs_status failure = vantry_open(volume, path, kVfsReadOnly, &file)) {
        return {failure};
    }
    Contents contents{.bytes = std::string(kPlenty, 0)};
    std::uint32_t count = 0;
    contents.status = vantry_read(file, contents.bytes.data(), kPlenty, &count);
    contents.bytes.resize(count);
    vantry_close(file);
    return contents;
}

}  // namespace storagefs::test
