#pragma once

// An MFT1 volume in memory, for tests, fuzzing and benchmarks. It includes no Windows header.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storagefs/mft1/mft1.h"

namespace storagefs::test {

// The layout is spelled out here once more, so that a slip in the product's cannot hide itself.
struct Geometry {
    std::uint32_t clusters;
    std::uint32_t entries;
    std::uint32_t cluster_size;

    static std::uint32_t link(std::uint32_t cluster) { return 64 + 2 * (cluster - 1); }
    std::uint32_t entry(std::uint32_t index) const { return 64 + 2 * clusters + 16 * index; }
    std::uint32_t data(std::uint32_t cluster) const {
        return entry(entries) + (cluster - 1) * cluster_size;
    }
};

inline void poke16(std::string& image, std::uint32_t offset, std::uint32_t value) {
    image.at(offset) = static_cast<char>(value);
    image.at(offset + 1) = static_cast<char>(value >> 8);
}

// The little-endian number of `length` bytes at `offset`.
inline std::uint32_t peek(const std::string& image, std::uint32_t offset, std::uint32_t length) {
    std::uint32_t value = 0;
    for (std::uint32_t byte = length; byte-- > 0;) {
        value = value << 8 | static_cast<std::uint8_t>(image.at(offset + byte));
    }
    return value;
}

// An empty volume. Its clusters hold '?', which tells unwritten bytes from zeroed ones.
inline std::string format(const Geometry& geometry) {
    std::string image = "1TFM";
    image.resize(geometry.data(1));
    image.resize(geometry.data(geometry.clusters + 1), '?');
    poke16(image, 4, geometry.clusters - 1);
    poke16(image, 6, geometry.entries - 1);
    image[10] = static_cast<char>(std::countr_zero(geometry.cluster_size));
    return image;
}

// Bytes without a short period, so that a misplaced piece shows.
inline std::string pattern(std::size_t length, std::uint32_t seed = 1) {
    std::string bytes(length, 0);
    for (char& byte : bytes) {
        seed = seed * 1664525 + 1013904223;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

using Numbers = std::vector<std::uint32_t>;

// Numbers with their depth in front, as the file system wants them.
class Path {
public:
    Path(const Numbers& numbers) : words_{static_cast<std::uint32_t>(numbers.size())} {
        for (const std::uint32_t number : numbers) {
            words_.push_back(number);
        }
    }
    Path(std::initializer_list<std::uint32_t> numbers) : Path(Numbers(numbers)) {}
    operator const std::uint32_t*() const { return words_.data(); }

private:
    Numbers words_;
};

// Bytes, or the status with which they were refused.
struct Contents {
    vfs_status status = kOk;
    std::string bytes;
    bool operator==(const Contents&) const = default;
};

class File {
public:
    File(mft1_fs* fs, const Path& path, std::uint32_t flags, std::uint32_t attributes) {
        mft1_file* file = nullptr;
        status = mft1_open(fs, path, attributes, flags, &file);
        file_.reset(file);
    }

    vfs_status write(std::string_view bytes) {
        return mft1_write(get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), &count);
    }
    vfs_status write_at(std::int32_t position, std::string_view bytes) {
        const vfs_status sought = mft1_seek(get(), position, kSeekStart);
        return sought != kOk ? sought : write(bytes);
    }
    Contents read(std::uint32_t length) {
        Contents contents{.bytes = std::string(length, 0)};
        contents.status = mft1_read(get(), contents.bytes.data(), length, &count);
        contents.bytes.resize(count);
        return contents;
    }
    std::uint32_t position() const {
        std::uint32_t position = 0;
        mft1_tell(get(), &position);
        return position;
    }
    mft1_file* get() const { return file_.get(); }

    vfs_status status;        // Of the open.
    std::uint32_t count = 0;  // Of the last read or write.

private:
    std::unique_ptr<mft1_file, void (*)(mft1_file*)> file_{nullptr, mft1_close};
};

struct Access {
    std::uint32_t offset;
    std::uint32_t length;
    bool operator==(const Access&) const = default;
};

class MemoryVolume {
public:
    static constexpr vfs_status kDeviceFailure = 0x7E57;

    explicit MemoryVolume(std::string bytes) : image(std::move(bytes)) {}
    explicit MemoryVolume(const Geometry& geometry) : image(format(geometry)) { mount(); }
    MemoryVolume(const MemoryVolume&) = delete;

    mft1_blockdev device(bool writable = true) {
        return {read, writable ? write : nullptr, static_cast<std::uint32_t>(image.size()), this};
    }

    // Also mounts anew.
    vfs_status mount(bool writable = true) {
        const mft1_blockdev descriptor = device(writable);
        mft1_fs* mounted = nullptr;
        const vfs_status status = mft1_mount(&descriptor, &mounted);
        fs_.reset(mounted);
        return status;
    }
    vfs_status check() {
        const mft1_blockdev descriptor = device(false);
        return mft1_check(&descriptor);
    }
    mft1_fs* fs() const { return fs_.get(); }

    File open(const Path& path, std::uint32_t flags = 0, std::uint32_t attributes = 0) const {
        return {fs(), path, flags, attributes};
    }
    vfs_status put(const Path& path, std::string_view bytes) const {
        File file = open(path, kOpenCreate);
        return file.status != kOk ? file.status : file.write(bytes);
    }
    vfs_status append(const Path& path, std::string_view bytes) const {
        File file = open(path);
        if (file.status != kOk) {
            return file.status;
        }
        mft1_seek(file.get(), 0, kSeekEnd);
        return file.write(bytes);
    }
    Contents get(const Path& path) const {
        File file = open(path, kOpenReadOnly);
        return file.status != kOk ? Contents{file.status} : file.read(stat(path).size + 1);
    }
    vfs_status mkdir(const Path& path, std::uint32_t attributes = 0) const {
        return mft1_mkdir(fs(), path, attributes);
    }
    vfs_status rmdir(const Path& path) const { return mft1_rmdir(fs(), path); }
    vfs_status unlink(const Path& path) const { return mft1_unlink(fs(), path); }

    // All zeros when there is no such entry.
    mft1_entry stat(const Path& path) const {
        mft1_entry entry{};
        mft1_stat(fs(), path, &entry);
        return entry;
    }

    vfs_status list(const Path& path, Numbers& numbers) const {
        numbers.clear();
        mft1_dir* dir = nullptr;
        if (const vfs_status failure = mft1_opendir(fs(), path, &dir)) {
            return failure;
        }
        const mft1_entry* entry = nullptr;
        vfs_status status = kOk;
        while ((status = mft1_readdir(dir, &entry)) == kOk && entry != nullptr) {
            numbers.push_back(entry->number);
        }
        mft1_closedir(dir);
        return status;
    }

    std::string image;
    std::vector<Access> reads;
    std::vector<Access> writes;
    std::optional<std::size_t> failing_write;  // The index in `writes` of one that is refused.
    bool stays_failed = false;                 // Whether all writes after that one are too.
    // When set, the refused write is cut short instead: this many of its first bytes reach the
    // volume. It is answered with kIoError, as the volume layer answers a transfer that fell short,
    // and so are those refused after it, which store nothing.
    std::optional<std::uint32_t> landing;
    // When set, the write after the refused one, which takes it back, is refused too after this
    // many of its first bytes land. Later writes then work again unless `stays_failed`.
    std::optional<std::uint32_t> write_back_landing;

private:
    // A request outside the device is a fault of the core, however damaged the volume.
    char* at(std::uint32_t offset, std::uint32_t length) {
        if (std::uint64_t{offset} + length > image.size()) {
            std::abort();
        }
        return image.data() + offset;
    }

    // How many bytes of write `index` land when the device refuses it; none when it takes it.
    std::optional<std::uint32_t> refusal(std::size_t index) const {
        if (!failing_write || index < *failing_write) {
            return std::nullopt;
        }
        if (index == *failing_write) {
            return landing.value_or(0);
        }
        if (index == *failing_write + 1 && write_back_landing) {
            return write_back_landing;
        }
        return stays_failed ? std::optional<std::uint32_t>(0) : std::nullopt;
    }

    static vfs_status read(std::uint32_t offset, std::uint32_t length, std::uint32_t*, void* buffer,
                           void* context) {
        auto& self = *static_cast<MemoryVolume*>(context);
        self.reads.push_back({offset, length});
        if (offset == 0 && length > self.image.size()) {
            return kIoError;  // Not even a header.
        }
        std::memcpy(buffer, self.at(offset, length), length);
        return kOk;
    }

    static vfs_status write(std::uint32_t offset, std::uint32_t length, std::uint32_t*,
                            const void* buffer, void* context) {
        auto& self = *static_cast<MemoryVolume*>(context);
        self.writes.push_back({offset, length});
        const std::size_t index = self.writes.size() - 1;
        if (const std::optional<std::uint32_t> stored = self.refusal(index)) {
            if (!self.landing) {
                return kDeviceFailure;
            }
            std::memcpy(self.at(offset, length), buffer, std::min(*stored, length));
            return kIoError;
        }
        std::memcpy(self.at(offset, length), buffer, length);
        return kOk;
    }

    std::unique_ptr<mft1_fs, void (*)(mft1_fs*)> fs_{nullptr,
                                                     [](mft1_fs* fs) { mft1_unmount(fs); }};
};

}  // namespace storagefs::test
