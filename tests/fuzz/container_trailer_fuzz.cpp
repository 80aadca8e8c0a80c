// Whatever the file holds, a trailer that is accepted lists plain names whose items lie back to
// back inside it, and the search finds the last magic.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "installer/container/container_format.h"
#include "installer/container/container_trailer.h"

namespace {

using namespace quords;

class MemorySource final : public ContainerSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}

    bool seek(std::uint32_t position) override {
        rest_ = position <= bytes_.size() ? bytes_.substr(position) : std::string_view();
        return true;
    }

    bool read(std::span<std::byte> buffer) override {
        const std::size_t count = rest_.copy(reinterpret_cast<char*>(buffer.data()), buffer.size());
        rest_.remove_prefix(count);
        return count == buffer.size();
    }

private:
    std::string_view bytes_;
    std::string_view rest_;
};

bool is_sound(const ContainerTrailer& trailer, std::uint32_t end) {
    std::uint64_t next = trailer.image_size;
    for (const ContainerItem& item : trailer.items) {
        if (item.position != next || item.name.find_first_of("\\/:") != std::string::npos ||
            item.name.find_first_not_of('.') == std::string::npos) {
            return false;
        }
        next += item.size;
    }
    return trailer.items.size() <= kMostContainerItems &&
           next + trailer.items.size() * sizeof(ContainerRecord) + 8 == end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    MemorySource source(file);
    const std::uint32_t end = find_container_end(source, static_cast<std::uint32_t>(size));
    const std::size_t magic = file.rfind(kContainerMagic);
    if (end != (magic == std::string_view::npos ? 0 : magic + kContainerMagic.size())) {
        std::abort();
    }
    ContainerTrailer trailer;
    if (read_trailer(source, end, trailer) == ContainerFault::None && !is_sound(trailer, end)) {
        std::abort();
    }
    return 0;
}
