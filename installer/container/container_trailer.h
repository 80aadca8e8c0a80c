#pragma once

// Finds and checks the table at the end of a container. Nothing in the file is trusted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quords {

class ContainerSource {
public:
    virtual bool seek(std::uint32_t position) = 0;

    // False unless the whole buffer was filled.
    virtual bool read(std::span<std::byte> buffer) = 0;

protected:
    ~ContainerSource() = default;
};

enum class ContainerFault { None, Seek, Read, Write, NoMagic, Malformed, CallbackAnswer };

struct ContainerItem {
    std::string name;  // A plain file name.
    std::uint32_t position = 0;
    std::uint32_t size = 0;
};

struct ContainerTrailer {
    std::uint32_t image_size = 0;  // Where the first item begins.
    std::vector<ContainerItem> items;
    std::optional<std::uint32_t> stated_count;  // As the footer gives it, once that has been read.
};

// The position just past the last magic in a source of this length; 0 when there is none or the
// source cannot be read.
std::uint32_t find_container_end(ContainerSource& source, std::uint32_t length);

// Reads the trailer whose magic ends at `end`. Every item that it gives lies inside the source; the
// count that the footer states is kept even when the table behind it cannot be read.
ContainerFault read_trailer(ContainerSource& source, std::uint32_t end, ContainerTrailer& trailer);

}  // namespace quords
