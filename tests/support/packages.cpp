#include "tests/support/packages.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace test {
namespace {

constexpr std::size_t kBlockSize = 32768;
constexpr std::size_t kHeaderAndFolderSize = 36 + 8;
constexpr std::size_t kNameIsUtf8 = 0x80;
constexpr std::size_t kNewYear2020 = 40 << 9 | 1 << 5 | 1;

std::string u16(std::size_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8)};
}

std::string u32(std::size_t value) {
    return u16(value) + u16(value >> 16);
}

std::string file_record(const NamedBytes& member, std::size_t offset) {
    const bool ascii = std::ranges::all_of(member.name, [](char byte) { return byte > 0; });
    return u32(member.bytes.size()) + u32(offset) + u16(0) + u16(kNewYear2020) + u16(0) +
           u16(ascii ? 0 : kNameIsUtf8) + member.name + '\0';
}

// A checksum of 0 means "none".
std::string data_blocks(std::string_view data) {
    std::string blocks;
    for (std::size_t offset = 0; offset < data.size(); offset += kBlockSize) {
        const std::string_view block = data.substr(offset, kBlockSize);
        blocks += u32(0) + u16(block.size()) + u16(block.size());
        blocks += block;
    }
    return blocks;
}

}  // namespace

std::string cabinet_of(const std::vector<NamedBytes>& members) {
    std::string files;
    std::string data;
    for (const NamedBytes& member : members) {
        files += file_record(member, data.size());
        data += member.bytes;
    }
    const std::string blocks = data_blocks(data);
    const std::size_t blocks_at = kHeaderAndFolderSize + files.size();

    const std::string sizes = u32(blocks_at + blocks.size()) + u32(0) + u32(kHeaderAndFolderSize);
    const std::string version_and_counts = u16(0x0103) + u16(1) + u16(members.size());
    const std::string header =
        "MSCF" + u32(0) + sizes + u32(0) + version_and_counts + u16(0) + u16(0) + u16(0);
    const std::string folder =
        u32(blocks_at) + u16((data.size() + kBlockSize - 1) / kBlockSize) + u16(0);
    return header + folder + files + blocks;
}

std::string container_of(const std::vector<NamedBytes>& items) {
    std::string data;
    std::string records;
    for (NamedBytes item : items) {
        item.name.resize(128);
        data += item.bytes;
        records += item.name + u32(item.bytes.size());
    }
    return data + records + u32(items.size()) + "cvwp";
}

}  // namespace test
