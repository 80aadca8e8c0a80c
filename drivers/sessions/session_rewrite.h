#pragma once

// Turns the licence manager's blocks, {key:"value",key:"value"}, into JSON. A block ends at its
// first '}'. The budget grows by the bytes that the rewritten text can need at most.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quords {

// Views into the page's text.
struct SessionPair {
    std::string_view key;
    std::string_view rest;  // From the colon to the pair's end.
};

using SessionObject = std::vector<SessionPair>;

// A JSON array of the text's blocks; an unfinished last block is dropped. Nothing when a pair lacks
// its colon or its quotes.
std::optional<std::string> NormalizeSessionList(std::string_view text);

// The blocks of the text. Nothing for a bad pair, and for a text without a '{'.
std::optional<std::vector<SessionObject>> ParseSessionObjects(std::string_view text,
                                                              std::size_t& budget);

// The pairs of the text between a block's braces.
std::optional<SessionObject> ParseSessionPairs(std::string_view block, std::size_t& budget);

// Appends the objects as a JSON array.
void PrintSessionObjects(std::span<const SessionObject> objects, std::string& out);

void FreeSessionObjects(std::vector<SessionObject>& objects);

}  // namespace quords
