#include "drivers/sessions/session_rewrite.h"

#include <algorithm>
#include <utility>

namespace quords {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

constexpr std::size_t kPairOverhead = 3;   // Two quotes and a comma.
constexpr std::size_t kBlockOverhead = 3;  // Two braces and a comma.
constexpr std::size_t kArrayOverhead = 2;  // Two brackets.

std::size_t find_after(std::string_view text, char wanted, std::size_t position) {
    return position == kNotFound ? kNotFound : text.find(wanted, position + 1);
}

void skip(std::string_view& text, char optional) {
    if (text.starts_with(optional)) {
        text.remove_prefix(1);
    }
}

// Takes one pair off `rest`, which then is empty or starts with the comma behind that pair.
std::optional<SessionPair> take_pair(std::string_view& rest) {
    skip(rest, '\r');
    skip(rest, '\n');
    const std::size_t colon = rest.find(':');
    const std::size_t closing_quote = find_after(rest, '"', find_after(rest, '"', colon));
    if (closing_quote == kNotFound) {
        return std::nullopt;
    }
    const std::size_t end = std::min(rest.find(',', closing_quote), rest.size());
    const SessionPair pair{.key = rest.substr(0, colon), .rest = rest.substr(colon, end - colon)};
    rest.remove_prefix(end);
    return pair;
}

void print_object(const SessionObject& object, std::string& out) {
    out += '{';
    const char* separator = "";
    for (const SessionPair& pair : object) {
        out += std::exchange(separator, ",");
        out.append("\"").append(pair.key).append("\"").append(pair.rest);
    }
    out += '}';
}

}  // namespace

std::optional<std::string> NormalizeSessionList(std::string_view text) {
    if (text.find('{') == kNotFound) {
        return "[]";
    }
    std::size_t budget = 0;
    auto objects = ParseSessionObjects(text, budget);
    if (!objects) {
        return std::nullopt;
    }
    std::string json;
    json.reserve(budget);
    PrintSessionObjects(*objects, json);
    FreeSessionObjects(*objects);
    return json;
}

std::optional<std::vector<SessionObject>> ParseSessionObjects(std::string_view text,
                                                              std::size_t& budget) {
    std::size_t open = text.find('{');
    if (open == kNotFound) {
        return std::nullopt;
    }
    std::vector<SessionObject> objects;
    for (std::size_t close = find_after(text, '}', open); close != kNotFound;) {
        budget += kBlockOverhead;
        auto pairs = ParseSessionPairs(text.substr(open + 1, close - open - 1), budget);
        if (!pairs) {
            return std::nullopt;
        }
        objects.push_back(std::move(*pairs));
        open = find_after(text, '{', close);
        close = find_after(text, '}', open);
    }
    budget += kArrayOverhead;
    return objects;
}

std::optional<SessionObject> ParseSessionPairs(std::string_view block, std::size_t& budget) {
    SessionObject pairs;
    while (!block.empty()) {
        if (!pairs.empty()) {
            skip(block, ',');
        }
        const auto pair = take_pair(block);
        if (!pair) {
            return std::nullopt;
        }
        budget += pair->key.size() + pair->rest.size() + kPairOverhead;
        pairs.push_back(*pair);
    }
    return pairs;
}

void PrintSessionObjects(std::span<const SessionObject> objects, std::string& out) {
    out += '[';
    const char* separator = "";
    for (const SessionObject& object : objects) {
        out += std::exchange(separator, ",");
        print_object(object, out);
    }
    out += ']';
}

void FreeSessionObjects(std::vector<SessionObject>& objects) {
    objects = std::vector<SessionObject>();
}

}  // namespace quords
