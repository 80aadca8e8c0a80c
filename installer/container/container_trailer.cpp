#include "installer/container/container_trailer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#include "installer/container/container_format.h"

namespace quords {
namespace {

static_assert(std::endian::native == std::endian::little, "records are read as they are stored");

constexpr auto kMagicSize = static_cast<std::uint32_t>(kContainerMagic.size());
constexpr std::uint32_t kSearchBlockSize = 16 * 1024;

struct Footer {
    std::uint32_t count;
    std::array<char, kMagicSize> magic;
};

// As much of the PE format as it takes to learn where the sections end.
constexpr std::uint16_t kDosSignature = 0x5A4D;
constexpr std::uint32_t kPeSignature = 0x4550;

struct DosHeader {
    std::uint16_t signature;
    std::array<std::byte, 58> unused;
    std::uint32_t pe_header_position;
};

struct PeHeader {
    std::uint32_t signature;
    std::uint16_t machine;
    std::uint16_t section_count;
    std::array<std::byte, 12> unused;
    std::uint16_t optional_header_size;
    std::uint16_t characteristics;
};

struct SectionHeader {
    std::array<std::byte, 16> name_and_address;
    std::uint32_t size;
    std::uint32_t position;
    std::array<std::byte, 16> unused;
};
static_assert(sizeof(DosHeader) == 64 && sizeof(PeHeader) == 24 && sizeof(SectionHeader) == 40);

template <class T>
ContainerFault read_at(ContainerSource& source, std::uint64_t position, std::span<T> records) {
    if (position > kLargestContainerFile || !source.seek(static_cast<std::uint32_t>(position))) {
        return ContainerFault::Seek;
    }
    return source.read(std::as_writable_bytes(records)) ? ContainerFault::None
                                                        : ContainerFault::Read;
}

template <class T>
bool read_one(ContainerSource& source, std::uint64_t position, T& record) {
    return read_at(source, position, std::span<T>(&record, 1)) == ContainerFault::None;
}

// A module has the magic's letters in its own code and texts, where padding in front of them can
// pass for the count of an empty container.
bool lies_in_a_section(ContainerSource& source, std::uint32_t position) {
    DosHeader dos{};
    PeHeader pe{};
    if (!read_one(source, 0, dos) || dos.signature != kDosSignature ||
        !read_one(source, dos.pe_header_position, pe) || pe.signature != kPeSignature) {
        return false;
    }
    const std::uint64_t table = dos.pe_header_position + sizeof(pe) + pe.optional_header_size;
    SectionHeader section{};
    for (std::size_t i = 0;
         i < pe.section_count && read_one(source, table + i * sizeof(section), section); ++i) {
        if (position >= section.position && position - section.position < section.size) {
            return true;
        }
    }
    return false;
}

// The items end where the table begins, so their positions are counted from the back.
ContainerFault list_items(std::span<const ContainerRecord> records, std::uint32_t position,
                          ContainerTrailer& trailer) {
    std::vector<ContainerItem> items(records.size());
    for (std::size_t i = records.size(); i-- > 0;) {
        const std::string_view field(records[i].name.data(), records[i].name.size());
        const std::string_view name = field.substr(0, field.find('\0'));
        if (name.size() == field.size() || !is_plain_file_name(name)) {
            return ContainerFault::Malformed;
        }
        if (records[i].size > position) {
            return ContainerFault::Seek;
        }
        position -= records[i].size;
        items[i] = {std::string(name), position, records[i].size};
    }
    trailer = {position, std::move(items)};
    return ContainerFault::None;
}

ContainerFault read_table(ContainerSource& source, std::uint32_t count, std::uint32_t table_end,
                          ContainerTrailer& trailer) {
    if (count > kMostContainerItems) {
        return ContainerFault::Malformed;
    }
    if (count * sizeof(ContainerRecord) > table_end) {
        return ContainerFault::Seek;
    }
    const auto table = static_cast<std::uint32_t>(table_end - count * sizeof(ContainerRecord));
    std::vector<ContainerRecord> records(count);
    const ContainerFault fault = read_at(source, table, std::span(records));
    return fault != ContainerFault::None ? fault : list_items(records, table, trailer);
}

}  // namespace

std::uint32_t find_container_end(ContainerSource& source, std::uint32_t length) {
    std::array<char, kSearchBlockSize> buffer;
    for (std::uint32_t end = length; end >= kMagicSize;) {
        const std::uint32_t start = end - std::min(end, kSearchBlockSize);
        const std::span<char> block(buffer.data(), end - start);
        if (read_at(source, start, block) != ContainerFault::None) {
            return 0;
        }
        const auto found = std::string_view(block.data(), block.size()).rfind(kContainerMagic);
        if (found != std::string_view::npos) {
            return start + static_cast<std::uint32_t>(found) + kMagicSize;
        }
        // Blocks overlap, or a magic that lies across two of them would be missed.
        end = start + kMagicSize - 1;
    }
    return 0;
}

ContainerFault read_trailer(ContainerSource& source, std::uint32_t end, ContainerTrailer& trailer) {
    if (end < kMagicSize || lies_in_a_section(source, end - kMagicSize)) {
        return ContainerFault::NoMagic;
    }
    if (end < sizeof(Footer)) {
        return ContainerFault::Seek;
    }
    const auto table_end = static_cast<std::uint32_t>(end - sizeof(Footer));
    Footer footer{};
    const ContainerFault fault = read_at(source, table_end, std::span(&footer, 1));
    if (fault != ContainerFault::None) {
        return fault;
    }
    if (std::string_view(footer.magic.data(), footer.magic.size()) != kContainerMagic) {
        return ContainerFault::Malformed;
    }
    trailer.stated_count = footer.count;
    return read_table(source, footer.count, table_end, trailer);
}

}  // namespace quords
