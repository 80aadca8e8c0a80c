#pragma once

// Feeds a chunked body to the decoder piece by piece, as the reply's reader does. Shared by the
// tests and the fuzzer, so it includes no Windows header.

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>

#include "adminclient/chunked_body.h"

namespace test {

struct Decoding {
    uint32_t verdict;
    bool whole;
    std::string data;
    bool overran =
        false;  // the decoder claimed more bytes than it was given, or waits on a long line

    bool operator==(const Decoding&) const = default;

    friend void PrintTo(const Decoding& decoding, std::ostream* out) {
        *out << decoding.verdict << (decoding.whole ? ", whole, " : ", ")
             << decoding.data.substr(0, 80) << (decoding.overran ? ", overran" : "");
    }
};

// Offers the coded body `piece` bytes at a time, in one buffer, and gives the data in front of the
// rest.
inline Decoding decode_in_pieces(std::string_view coded, size_t piece, uint32_t limit) {
    adminclient::ChunkedBody chunks(limit);
    std::string buffer;
    size_t decoded = 0;
    bool overran = false;
    for (size_t at = 0; at < coded.size() && chunks.verdict() == 0 && !chunks.is_whole();) {
        buffer += coded.substr(at, piece);
        at += piece;
        const auto [data, rest] = chunks.decode({&buffer[decoded], buffer.size() - decoded});
        const bool holds_long_line = chunks.verdict() == MRDV_ADMIN_STATUS_OK &&
                                     !chunks.is_whole() &&
                                     rest > adminclient::ChunkedBody::kLongestLine;
        overran = overran || data + rest > buffer.size() - decoded || holds_long_line;
        decoded += std::min(data, buffer.size() - decoded);
        buffer.resize(std::min(decoded + rest, buffer.size()));
    }
    return {chunks.verdict(), chunks.is_whole(), buffer.substr(0, decoded), overran};
}

}  // namespace test
