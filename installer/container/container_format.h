#pragma once

// The container behind the module's image: the items back to back, a record for each, their count
// and the magic. Numbers are little-endian. Whatever follows the magic, a signature above all, is
// ignored.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace quords {

constexpr std::string_view kContainerMagic = "cvwp";
constexpr std::uint32_t kMostContainerItems = 255;
constexpr std::uint32_t kLargestContainerFile = INT32_MAX;

struct ContainerRecord {
    std::array<char, 128> name;  // NUL-terminated.
    std::uint32_t size;
};
static_assert(sizeof(ContainerRecord) == 132);

// "nul.txt" and the like open a device, in whatever folder.
constexpr bool is_device_name(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    stem = stem.substr(0, stem.find_last_not_of(' ') + 1);
    const auto is = [&stem](std::string_view device) {
        return std::equal(stem.begin(), stem.end(), device.begin(), device.end(),
                          [](char a, char b) { return (a | 0x20) == b; });
    };
    if (stem.size() == 4 && stem.back() >= '1' && stem.back() <= '9') {
        stem.remove_suffix(1);
        return is("com") || is("lpt");
    }
    return is("con") || is("prn") || is("aux") || is("nul") || is("conin$") || is("conout$");
}

// Whether the name, put behind a folder, names a file of that folder and nothing else.
constexpr bool is_plain_file_name(std::string_view name) {
    const auto is_control = [](char c) { return static_cast<unsigned char>(c) < ' '; };
    return !name.empty() && name.find_first_of("\\/:*?\"<>|") == std::string_view::npos &&
           std::none_of(name.begin(), name.end(), is_control) && name.back() != '.' &&
           name.back() != ' ' && !is_device_name(name);
}

}  // namespace quords
