#include "adminclient/reply_header.h"

#include <algorithm>
#include <span>

#include "adminclient/text.h"
#include "runtime/text/text.h"

namespace adminclient {
namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kLineBreaks = "\r\n";
constexpr std::string_view kHeaderEnds[] = {"\r\n\r\n", "\r\r", "\n\n"};

constexpr size_t kMaxNumberLength = 16;
constexpr size_t kMaxServerLength = 120;

constexpr uint32_t kHttpOk = 200;
constexpr uint32_t kHttpUnauthorized = 401;
constexpr uint32_t kHttpForbidden = 403;

constexpr int version_number(int major, int minor) {
    return major * 1000 + minor;
}

constexpr int kOldestVersion = version_number(12, 60);

// The earliest end wins: a later one, of another form, is part of the body.
size_t header_length(std::string_view received) {
    size_t length = 0;
    for (const std::string_view end : kHeaderEnds) {
        if (const size_t at = received.find(end); at != npos) {
            length = at + end.size();
            received = received.substr(0, length);
        }
    }
    return length;
}

std::string_view complete_lines(std::string_view text) {
    const size_t last_break = text.find_last_of(kLineBreaks);
    return last_break == npos ? std::string_view() : text.substr(0, last_break + 1);
}

// Calls `visit` with the rest of each line that starts with `name`, in either case, until it
// answers false.
template <class Visit>
void visit_fields(std::string_view lines, std::string_view name, Visit visit) {
    while (!lines.empty()) {
        const std::string_view line = lines.substr(0, lines.find_first_of(kLineBreaks));
        if (line.size() >= name.size() &&
            kvl_strncasecmp(line.data(), name.data(), name.size()) == 0 &&
            !visit(line.substr(name.size()))) {
            return;
        }
        lines.remove_prefix(std::min(line.size() + 1, lines.size()));
    }
}

std::optional<std::string_view> find_field(std::string_view lines, std::string_view name) {
    std::optional<std::string_view> found;
    visit_fields(lines, name, [&](std::string_view value) { return (found = value), false; });
    return found;
}

// Copies the wanted bytes, as many as fit, into a buffer that is all zero.
void copy_wanted(std::string_view text, bool (*wanted)(char), std::span<char> target) {
    size_t length = 0;
    for (const char c : text) {
        if (length < target.size() && wanted(c)) {
            target[length++] = c;
        }
    }
}

uint32_t number_in(std::string_view text) {
    char digits[kMaxNumberLength + 1] = {};
    copy_wanted(text, is_visible, {digits, kMaxNumberLength});
    return leading_decimal(digits);
}

std::string_view first_word(std::string_view text) {
    return {text.begin(), std::find_if_not(text.begin(), text.end(), is_visible)};
}

bool is_visible_ascii(char c) {
    return is_visible(c) && static_cast<unsigned char>(c) < 0x80;
}

mrdv_admin_status read_status_line(std::string_view lines, ReplyHeader& header) {
    const size_t start = lines.find("HTTP/");
    if (start == npos) {
        return header.length == 0 ? MRDV_ADMIN_STATUS_OK : MRDV_ADMIN_LM_TOO_OLD;
    }
    lines.remove_prefix(start);
    lines.remove_prefix(first_word(lines).size());
    // One blank of any kind stands between version and code, but a line break ends the status line.
    const bool has_blank = !lines.empty() && kLineBreaks.find(lines.front()) == npos;
    const uint32_t number = has_blank ? number_in(first_word(lines.substr(1))) : 0;
    header.http_status = static_cast<uint16_t>(number);
    switch (number) {
    case kHttpOk:
        return MRDV_ADMIN_STATUS_OK;
    case kHttpUnauthorized:
        return MRDV_ADMIN_PASSWORD_REQUIRED;
    case kHttpForbidden:
        return MRDV_ADMIN_ACCESS_DENIED;
    default:
        return MRDV_ADMIN_LM_TOO_OLD;
    }
}

// Digits alone once blanks are left out, as many as there are. A number beyond 32 bits stops
// just beyond them, above every limit.
std::optional<uint64_t> length_in(std::string_view text) {
    constexpr uint64_t kBeyond = uint64_t{UINT32_MAX} + 1;
    uint64_t length = 0;
    bool has_digits = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            length = std::min(10 * length + static_cast<uint64_t>(c - '0'), kBeyond);
            has_digits = true;
        } else if (is_visible(c)) {
            return std::nullopt;
        }
    }
    return has_digits ? std::optional(length) : std::nullopt;
}

bool is_chunked(std::string_view coding) {
    constexpr std::string_view kChunked = "chunked";
    coding = trimmed(coding);
    return coding.size() == kChunked.size() &&
           kvl_strncasecmp(coding.data(), kChunked.data(), kChunked.size()) == 0;
}

// Where the body ends must be beyond doubt: a body cut short, or framing read as data, would pass
// for the licence manager's whole answer.
mrdv_admin_status read_framing(std::string_view lines, uint32_t limit, ReplyHeader& header) {
    bool is_clear = true;
    visit_fields(lines, "Content-Length:", [&](std::string_view value) {
        const std::optional<uint64_t> length = length_in(value);
        is_clear = length && header.content_length.value_or(*length) == *length;
        header.content_length = length;
        return is_clear;
    });
    int codings = 0;
    visit_fields(lines, "Transfer-Encoding:", [&](std::string_view value) {
        header.chunked = ++codings == 1 && is_chunked(value);
        return header.chunked;
    });
    if (!is_clear || codings > static_cast<int>(header.chunked) ||
        (header.chunked && header.content_length)) {
        return MRDV_ADMIN_LM_NOT_FOUND;
    }
    return header.content_length.value_or(0) > limit ? MRDV_ADMIN_REPLY_TOO_LARGE
                                                     : MRDV_ADMIN_STATUS_OK;
}

mrdv_admin_status read_server(std::string_view lines, ReplyHeader& header) {
    const auto value = find_field(lines, "Server:");
    if (!value) {
        return MRDV_ADMIN_STATUS_OK;
    }
    copy_wanted(*value, is_visible_ascii, {header.server, kMaxServerLength});
    if (const char* slash = kvl_strstr(header.server, "/")) {
        const char* dot = kvl_strstr(slash, ".");
        header.lm_major = static_cast<uint16_t>(leading_decimal(slash + 1));
        header.lm_minor = static_cast<uint16_t>(dot != nullptr ? leading_decimal(dot + 1) : 0);
    }
    return version_number(header.lm_major, header.lm_minor) < kOldestVersion ? MRDV_ADMIN_LM_TOO_OLD
                                                                             : MRDV_ADMIN_STATUS_OK;
}

}  // namespace

ReplyHeader read_reply_header(std::string_view received, uint32_t body_limit) {
    ReplyHeader header;
    header.length = header_length(received);
    const std::string_view lines =
        header.length != 0 ? received.substr(0, header.length) : complete_lines(received);

    header.verdict = read_status_line(lines, header);
    if (header.verdict == MRDV_ADMIN_STATUS_OK) {
        header.verdict = read_framing(lines, body_limit, header);
    }
    if (header.verdict == MRDV_ADMIN_STATUS_OK) {
        header.verdict = read_server(lines, header);
    }
    return header;
}

}  // namespace adminclient
