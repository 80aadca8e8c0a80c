// An input is a length byte, that many bytes of operations, and then a volume to run them on.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "storagefs/mft1/mount.h"
#include "tests/storagefs/memory_volume.h"

namespace {

using namespace storagefs;
using namespace storagefs::test;

class Script {
public:
    explicit Script(std::string_view bytes) : bytes_(bytes) {}

    bool done() const { return next_ >= bytes_.size(); }
    std::uint32_t byte() { return done() ? 0 : static_cast<std::uint8_t>(bytes_[next_++]); }

    // Two bits of depth, and two for each number.
    Numbers path() {
        const std::uint32_t bits = byte();
        Numbers numbers = {bits >> 2 & 3, bits >> 4 & 3, bits >> 6};
        numbers.resize(bits & 3);
        return numbers;
    }

private:
    std::string_view bytes_;
    std::size_t next_ = 0;
};

enum Operation { Open, Mkdir, Rmdir, Unlink, List, Read, Write, Seek, OperationCount };

void use_file(Operation operation, Script& script, File& file) {
    const std::uint32_t argument = script.byte();
    if (operation == Read) {
        file.read(argument);
    } else if (operation == Write) {
        file.write(pattern(argument));
    } else {
        const std::uint32_t how = script.byte();
        mft1_seek(file.get(), static_cast<std::int8_t>(argument) * (1 << (how >> 4)), how & 3);
    }
}

void run(Script script, const MemoryVolume& volume) {
    std::optional<File> files[2];
    Numbers listed;
    while (!script.done()) {
        const std::uint32_t code = script.byte();
        std::optional<File>& file = files[code >> 3 & 1];
        switch (const auto operation = static_cast<Operation>(code % OperationCount)) {
        case Open:
            file = volume.open(script.path(), code >> 4);
            break;
        case Mkdir:
            volume.mkdir(script.path(), code >> 4);
            break;
        case Rmdir:
            volume.rmdir(script.path());
            break;
        case Unlink:
            volume.unlink(script.path());
            break;
        case List:
            volume.list(script.path(), listed);
            break;
        default:
            if (file && file->status == kOk) {
                use_file(operation, script, *file);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size <= data[0]) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    MemoryVolume volume{std::string(input.substr(data[0]))};
    const vfs_status checked = volume.check();
    if (volume.mount() != kOk) {
        return 0;
    }
    const bool sound = !volume.fs()->repaired;
    run(Script(input.substr(0, data[0])), volume);

    // However damaged the volume, the calls stay inside it and it still mounts. A volume that
    // needed no repair needs none after them either, and the mount's books agree with it.
    const std::uint32_t free_clusters = volume.fs()->free_clusters;
    const std::uint32_t free_entries = volume.fs()->free_entries;
    if (volume.mount() != kOk || (checked == kOk && volume.check() != kOk)) {
        std::abort();
    }
    if (sound && (volume.fs()->repaired || volume.fs()->free_clusters != free_clusters ||
                  volume.fs()->free_entries != free_entries)) {
        std::abort();
    }
    return 0;
}
