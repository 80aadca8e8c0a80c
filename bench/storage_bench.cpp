// Times the MFT1 core on a device in memory: reads against memcpy, and appends against file size.

#include <cstdint>
#include <cstring>
#include <string>

#include "bench/measure.h"
#include "tests/storagefs/memory_volume.h"

namespace {

using namespace storagefs;
using namespace storagefs::test;

constexpr int kPairs = 101;
constexpr std::uint32_t kCallSize = 64 * 1024;
constexpr std::uint32_t kMebibyte = 1024 * 1024;
constexpr Geometry kGeometry{.clusters = 32768, .entries = 8, .cluster_size = 512};

// A small file stays in the processor's cache, where memcpy is hardest to match.
void compare_reads(const char* name, std::uint32_t size) {
    MemoryVolume volume(kGeometry);
    bench::require(volume.put({1}, pattern(size)) == kOk, "filling the file");
    File file = volume.open({1}, kOpenReadOnly);
    std::string buffer(kCallSize, 0);

    const auto read = [&] {
        volume.reads.clear();
        mft1_seek(file.get(), 0, kSeekStart);
        for (std::uint32_t done = 0; done < size; done += kCallSize) {
            const vfs_status status = mft1_read(file.get(), buffer.data(), kCallSize, &file.count);
            bench::require(status == kOk && file.count == kCallSize, "reading");
        }
    };
    const auto copy = [&] {
        const char* const source = volume.image.data() + kGeometry.data(1);
        for (std::uint32_t done = 0; done < size; done += kCallSize) {
            bench::opaque(std::memcpy(buffer.data(), source + done, bench::opaque(kCallSize)));
        }
    };
    bench::print_ratio(name, bench::inverse(bench::timed_ratio(kPairs, read, copy)),
                       "the speed of memcpy", bench::at_least(0.5));
}

// The time of many small appends through the handle that has just written `contents`.
double time_appends(MemoryVolume& volume, const std::string& contents) {
    constexpr int kAppends = 2000;
    const std::string record = pattern(100);
    File file = volume.open({1}, kOpenCreate);
    bench::require(file.write(contents) == kOk, "filling the file");
    volume.writes.clear();
    return bench::seconds_for([&] {
        for (int count = 0; count < kAppends; ++count) {
            bench::require(file.write(record) == kOk, "appending");
        }
    });
}

void compare_appends() {
    MemoryVolume volume(kGeometry);
    const std::string large = pattern(15 * kMebibyte);
    const bench::Figure ratio = bench::paired_ratio(
        kPairs, [&] { return time_appends(volume, large); },
        [&] { return time_appends(volume, ""); });
    bench::print_ratio("MFT1 append to 15 MiB", ratio, "the time with an empty file",
                       bench::at_most(1.2));
}

}  // namespace

int main() {
    compare_reads("MFT1 sequential read of 15 MiB", 15 * kMebibyte);
    compare_reads("MFT1 sequential read of 256 KiB", kMebibyte / 4);
    compare_appends();
    return bench::exit_status();
}
