// Decoding any text stays inside the room that the first byte sets, and any bytes survive being
// encoded and decoded in buffers of exactly the announced size.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "runtime/text/base64.h"

namespace {

bool decodes_within(const std::uint8_t* text, std::uint32_t length, std::uint32_t room) {
    const auto output = std::make_unique<std::uint8_t[]>(room);
    std::uint32_t size = room;
    const bool decoded =
        kvl_base64_decode(reinterpret_cast<const char*>(text), length, output.get(), &size);
    return decoded ? size <= room : size == room;
}

bool survives(const std::uint8_t* bytes, std::uint32_t length) {
    auto text_size = static_cast<std::uint32_t>(kvl_base64_encoded_length(length) + 1);
    const auto text = std::make_unique<char[]>(text_size);
    const auto decoded = std::make_unique<std::uint8_t[]>(length);
    std::uint32_t size = length;
    return kvl_base64_encode(bytes, length, text.get(), &text_size) &&
           kvl_base64_decode(text.get(), text_size, decoded.get(), &size) &&
           std::equal(bytes, bytes + length, decoded.get(), decoded.get() + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto length = static_cast<std::uint32_t>(size);
    if (length > 0 && !(decodes_within(data + 1, length - 1, data[0]) && survives(data, length))) {
        std::abort();
    }
    return 0;
}
