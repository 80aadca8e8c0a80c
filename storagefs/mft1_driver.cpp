#include "storagefs/mft1_driver.h"

#include <algorithm>
#include <cstddef>

#include "runtime/bytes.h"
#include "runtime/heap.h"
#include "storagefs/mft1/mount.h"
#include "storagefs/volume.h"

namespace storagefs {
namespace {

constexpr unsigned kOpenFlagShift = 4;
static_assert(kVfsReadOnly >> kOpenFlagShift == kOpenReadOnly &&
              kVfsCreate >> kOpenFlagShift == kOpenCreate &&
              kVfsLeaveGaps >> kOpenFlagShift == kOpenLeaveGaps);

constexpr vfs_status kCommonStatuses[] = {kOk,      kNotFound,     kIoError,     kOutOfMemory,
                                          kExists,  kNotDirectory, kIsDirectory, kInvalidArgument,
                                          kNoSpace, kReadOnly,     kNotEmpty,    kNotSupported};

vfs_status common_status(vfs_status status) {
    const auto* const end = std::end(kCommonStatuses);
    return std::find(std::begin(kCommonStatuses), end, status) != end ? status : kOtherFailure;
}

struct Directory : vantry_dir {
    mft1_dir* listing;
    vfs_stat record;
};

mft1_fs* fs_of(const vantry_volume* volume) {
    return static_cast<mft1_fs*>(volume->mount_state);
}

mft1_file* file_of(const vantry_file* file) {
    return static_cast<mft1_file*>(file->driver_file);
}

// The core takes success for a whole transfer, so a short one must fail.
template <auto Transfer, class Buffer>
vfs_status transfer_whole(std::uint32_t offset, std::uint32_t length, std::uint32_t* count,
                          Buffer* buffer, void* volume) {
    std::uint32_t moved = 0;
    const vfs_status status =
        Transfer(static_cast<const vantry_volume*>(volume), offset, length, &moved, buffer);
    if (count != nullptr) {
        *count = moved;
    }
    return status == kOk && moved != length ? kIoError : common_status(status);
}

mft1_blockdev read_only_device(vantry_volume* volume) {
    std::uint64_t size = 0;
    for (const vantry_zone& zone : volume->zones) {
        size += zone.size;
    }
    return {.read = transfer_whole<vantry_block_read>,
            .size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)),
            .context = volume};
}

void describe(const mft1_entry& entry, vfs_stat& record) {
    const std::uint32_t attributes = entry.flags & kAttributeMask;
    record.number = entry.number;
    record.attributes &= vfs_stat::kCallerBits;
    record.attributes |= attributes << vfs_stat::kAttributeShift;
    record.attributes |= entry.is_directory() ? vfs_stat::kDirectory : std::uint32_t{entry.size};
}

vfs_status mount(vantry_volume* volume, std::uint32_t flags) {
    auto device = kvl::allocate<mft1_blockdev>();
    if (!device) {
        return kOutOfMemory;
    }
    *device = read_only_device(volume);
    if ((flags & kMountReadOnly) == 0) {
        device->write = transfer_whole<vantry_block_write>;
    }
    mft1_fs* fs = nullptr;
    if (const vfs_status failure = mft1_mount(device.get(), &fs)) {
        return mft1_error_to_status(failure);
    }
    volume->mount_state = fs;
    volume->block_device = device.release();
    return kOk;
}

void unmount(vantry_volume* volume) {
    mft1_unmount(fs_of(volume));
    kvl_crt_free(volume->block_device);
    volume->mount_state = nullptr;
    volume->block_device = nullptr;
}

vfs_status check(vantry_volume* volume) {
    const mft1_blockdev device = read_only_device(volume);
    return mft1_error_to_status(mft1_check(&device));
}

vfs_status open_directory(vantry_volume* volume, vfs_path path, vantry_dir** dir) {
    auto directory = kvl::allocate<Directory>();
    if (!directory) {
        return kOutOfMemory;
    }
    directory->volume = volume;
    if (const vfs_status failure = mft1_opendir(fs_of(volume), path, &directory->listing)) {
        return mft1_error_to_status(failure);
    }
    *dir = directory.release();
    return kOk;
}

vfs_status read_directory(vantry_dir* dir, const vfs_stat** record) {
    auto* const directory = static_cast<Directory*>(dir);
    const mft1_entry* entry = nullptr;
    const vfs_status status = mft1_readdir(directory->listing, &entry);
    *record = nullptr;
    if (entry != nullptr) {
        describe(*entry, directory->record);
        *record = &directory->record;
    }
    return mft1_error_to_status(status);
}

void rewind_directory(vantry_dir* dir) {
    mft1_rewinddir(static_cast<Directory*>(dir)->listing);
}

void close_directory(vantry_dir* dir) {
    const kvl::HeapBlock<Directory> directory(static_cast<Directory*>(dir));
    mft1_closedir(directory->listing);
}

vfs_status open_file(vantry_volume* volume, vfs_path path, std::uint32_t flags, vantry_file* file) {
    mft1_file* opened = nullptr;
    const vfs_status status =
        mft1_open(fs_of(volume), path, flags & kAttributeMask, flags >> kOpenFlagShift, &opened);
    file->driver_file = opened;
    return mft1_error_to_status(status);
}

void close_file(vantry_file* file) {
    mft1_close(file_of(file));
    kvl_crt_free(file);
}

template <auto Operation, class... Arguments>
vfs_status on_file(vantry_file* file, Arguments... arguments) {
    return mft1_error_to_status(Operation(file_of(file), arguments...));
}

template <auto Operation, class... Arguments>
vfs_status on_volume(vantry_volume* volume, Arguments... arguments) {
    return mft1_error_to_status(Operation(fs_of(volume), arguments...));
}

vfs_status describe_volume(vantry_volume* volume, vfs_statfs* record) {
    const mft1_fs& fs = *fs_of(volume);
    *record = {.magic = fs.header.magic,
               .cluster_size = fs.cluster_size,
               .clusters = fs.cluster_count,
               .free_clusters = fs.free_clusters,
               .entries = fs.entry_count,
               .free_entries = fs.free_entries};
    return kOk;
}

vfs_status describe_path(vantry_volume* volume, vfs_path path, vfs_stat* record) {
    mft1_entry entry{};
    const vfs_status status = mft1_stat(fs_of(volume), path, &entry);
    if (status == kOk) {
        describe(entry, *record);
    }
    return mft1_error_to_status(status);
}

// The output of kControlClusterMap at its smallest. Its padding is never part of the bitmap, so the
// last three bytes of any output stay untouched.
struct ClusterMap {
    Le32 skipped;
    Le32 remaining;
    std::uint8_t bitmap[1];
    std::uint8_t padding[3];
};
static_assert(sizeof(ClusterMap) == 12);

void fill_bitmap(const mft1_fs& fs, std::uint32_t skipped, std::uint8_t* bitmap,
                 std::uint64_t room) {
    const std::uint64_t bits = std::min<std::uint64_t>(fs.cluster_count - skipped, 8 * room);
    kvl_crt_memset(bitmap, 0, (bits + 7) / 8);
    for (std::uint32_t bit = 0; bit < bits; ++bit) {
        if (fs.link(skipped + bit + 1) != kFreeLink) {
            bitmap[bit / 8] |= static_cast<std::uint8_t>(1U << bit % 8);
        }
    }
}

vfs_status map_clusters(const mft1_fs& fs, const void* input, std::uint32_t input_length,
                        void* output, std::uint32_t output_length) {
    if (output == nullptr || output_length < sizeof(ClusterMap) ||
        (input != nullptr && input_length != sizeof(Le32))) {
        return kInvalidArgument;
    }
    const Le32 skipped = input != nullptr ? *static_cast<const Le32*>(input) : Le32{0};
    if (skipped > fs.cluster_count) {
        return kBeyondLastCluster;
    }
    auto* const map = static_cast<ClusterMap*>(output);
    map->skipped = skipped;
    map->remaining = fs.cluster_count - skipped;
    fill_bitmap(fs, skipped, static_cast<std::uint8_t*>(output) + offsetof(ClusterMap, bitmap),
                output_length - sizeof(ClusterMap) + sizeof(map->bitmap));
    return kOk;
}

vfs_status control(vantry_volume* volume, std::uint32_t code, const void* input,
                   std::uint32_t input_length, void* output, std::uint32_t output_length) {
    if (code == kControlClusterMap) {
        return map_clusters(*fs_of(volume), input, input_length, output, output_length);
    }
    constexpr std::uint32_t kLastDefinedCode = 3;
    const bool defined = code > kControlClusterMap && code <= kLastDefinedCode;
    return defined ? kNotSupported : kUnknownControlCode;
}

}  // namespace
}  // namespace storagefs

using namespace storagefs;

vfs_status mft1_error_to_status(vfs_status error) {
    switch (error) {
    case kBadMagic:
        return kUnknownFileSystem;
    case kNoFreeEntry:
        return kNoSpace;
    case kBadClusterLink:
    case kBadDirectoryLink:
    case kVolumeTooSmall:
        return kDamagedVolume;
    default:
        return common_status(error);
    }
}

vfs_status mft1_probe(vantry_volume* volume, std::uint32_t* magic) {
    mft1_header header{};
    std::uint32_t count = 0;
    if (const vfs_status failure = vantry_block_read(volume, 0, sizeof(header), &count, &header)) {
        return failure;
    }
    *magic = count == sizeof(header) && header.magic == kMft1Magic ? kMft1Magic : 0;
    return kOk;
}

const vfs_driver_ops mft1_driver = {
    .mount = mount,
    .unmount = unmount,
    .opendir = open_directory,
    .readdir = read_directory,
    .rewinddir = rewind_directory,
    .closedir = close_directory,
    .open = open_file,
    .close = close_file,
    .unlink = on_volume<mft1_unlink>,
    .read = on_file<mft1_read>,
    .write = on_file<mft1_write>,
    .seek = on_file<mft1_seek>,
    .tell = on_file<mft1_tell>,
    .reserved = [] { return kNotSupported; },
    .mkdir = on_volume<mft1_mkdir>,
    .rmdir = on_volume<mft1_rmdir>,
    .statfs = describe_volume,
    .probe = mft1_probe,
    .stat = describe_path,
    .control = control,
    .check = check,
};
