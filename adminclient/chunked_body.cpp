#include "adminclient/chunked_body.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "runtime/bytes.h"

namespace adminclient {
namespace {

bool is_space_or_tab(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

ChunkedBody::Decoded ChunkedBody::decode(std::span<char> bytes) {
    size_t read = 0;
    size_t written = 0;
    while (takes_more()) {
        const std::span<char> unread = bytes.subspan(read);
        if (stage_ == Stage::Data) {
            const size_t taken = static_cast<size_t>(std::min<uint64_t>(left_, unread.size()));
            kvl_memmove(bytes.data() + written, unread.data(), taken);
            written += taken;
            read += taken;
            left_ -= taken;
            if (left_ != 0) {
                break;
            }
            stage_ = Stage::DataEnd;
            continue;
        }
        const auto line_end = std::find(unread.begin(), unread.end(), '\n');
        auto line = std::span<const char>(unread.begin(), line_end);
        if (line.size() > kLongestLine) {
            stage_ = Stage::Malformed;
        }
        if (line_end == unread.end() || stage_ == Stage::Malformed) {
            break;
        }
        // A bare LF ends a line as well as CR LF does.
        if (!line.empty() && line.back() == '\r') {
            line = line.first(line.size() - 1);
        }
        read += static_cast<size_t>(line_end - unread.begin()) + 1;
        take_line(line);
    }
    const size_t rest = bytes.size() - read;
    kvl_memmove(bytes.data() + written, bytes.data() + read, rest);
    return {written, rest};
}

mrdv_admin_status ChunkedBody::verdict() const {
    switch (stage_) {
    case Stage::Malformed:
        return MRDV_ADMIN_LM_NOT_FOUND;
    case Stage::TooLarge:
        return MRDV_ADMIN_REPLY_TOO_LARGE;
    default:
        return MRDV_ADMIN_STATUS_OK;
    }
}

void ChunkedBody::take_line(std::span<const char> line) {
    switch (stage_) {
    case Stage::Size:
        take_size(line);
        break;
    case Stage::DataEnd:
        stage_ = line.empty() ? Stage::Size : Stage::Malformed;
        break;
    case Stage::Trailer:
        // The trailer's fields say nothing that is needed here; an empty line ends them.
        stage_ = line.empty() ? Stage::Whole : Stage::Trailer;
        break;
    default:
        break;
    }
}

// Hexadecimal digits, then nothing but blanks, or an extension after a ';'.
void ChunkedBody::take_size(std::span<const char> line) {
    uint64_t size = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    const std::string_view after(end, line.data() + line.size());
    const auto extension = std::find_if_not(after.begin(), after.end(), is_space_or_tab);
    const bool is_number = end != line.data() && error != std::errc::invalid_argument;
    if (!is_number || (extension != after.end() && *extension != ';')) {
        stage_ = Stage::Malformed;
    } else if (error == std::errc::result_out_of_range || size > limit_ - size_) {
        stage_ = Stage::TooLarge;
    } else {
        size_ += size;
        left_ = size;
        stage_ = size != 0 ? Stage::Data : Stage::Trailer;
    }
}

}  // namespace adminclient
