// Whatever part of the input converts must convert back to itself, and no conversion may leave its
// buffers. The first byte sets the room in the target.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/text/unicode.h"

namespace {

// Feeds arbitrary bytes to the converters between UTF-8, UTF-16 and UTF-32. The fuzz entry reads
// the rest of its input as units of the source encoding, and run calls a converter and cuts both
// vectors to what was consumed and written. Strict output then goes through the opposite
// converter, and a difference from the consumed source aborts the process.
template <class From, class To>
using Convert = kvl::Conversion (*)(const From**, const From*, To**, To*, int);

// Shortens the source to what was converted.
template <class From, class To>
std::vector<To> run(Convert<From, To> convert, std::vector<From>& source, std::size_t room,
                    int flags) {
    std::vector<To> target(room);
    const From* read = source.data();
    To* written = target.data();
    // The converter moves both pointers, and the two resizes below rely on that. Its result is
    // dropped because stopping early is an ordinary outcome here.
    convert(&read, read + source.size(), &written, written + room, flags);
    source.resize(static_cast<std::size_t>(read - source.data()));
    target.resize(static_cast<std::size_t>(written - target.data()));
    return target;
}

template <class Unit>
std::vector<Unit> units_of(std::span<const std::uint8_t> bytes) {
    // The division drops bytes that do not fill a unit: 7 bytes give one char32_t.
    std::vector<Unit> units(bytes.size() / sizeof(Unit));
    std::copy_n(bytes.data(), units.size() * sizeof(Unit),
                reinterpret_cast<std::uint8_t*>(units.data()));
    return units;
}

template <class From, class To>
void check_round_trip(Convert<From, To> there, Convert<To, From> back, std::vector<From> source,
                      std::size_t room) {
    // A copy, because run shortens the source it is given.
    std::vector<From> lenient_source = source;
    run(there, lenient_source, room, kvl::kLenient);
    std::vector<To> converted = run(there, source, room, kvl::kStrict);
    // The way back gets exactly the consumed length as room, so output that would be longer also
    // fails the comparison.
    if (run(back, converted, source.size(), kvl::kStrict) != source) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t room = data[0];
    const std::span bytes(data + 1, size - 1);
    check_round_trip(kvl_utf8_to_utf16, kvl_utf16_to_utf8, units_of<char>(bytes), room);
    check_round_trip(kvl_utf16_to_utf8, kvl_utf8_to_utf16, units_of<kvl::Utf16>(bytes), room);
    check_round_trip(kvl_utf16_to_utf32, kvl_utf32_to_utf16, units_of<kvl::Utf16>(bytes), room);
    for (const int flags : {kvl::kStrict, kvl::kLenient}) {
        // Built anew for each flag, since run cuts it.
        auto utf8 = units_of<char>(bytes);
        run(kvl_utf8_to_utf32, utf8, room, flags);
        auto utf32 = units_of<char32_t>(bytes);
        run(kvl_utf32_to_utf16, utf32, room, flags);
    }
    return 0;
}
