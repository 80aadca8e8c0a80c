#pragma once

// Base64 in the standard alphabet of RFC 4648. *size is the room in `output` on entry and the
// length of the result on success. A null pointer or too little room fails, and leaves *size alone.

#include <cstdint>

// What kvl_base64_encode writes, without the NUL.
std::uint64_t kvl_base64_encoded_length(std::uint32_t length);

// Ends each line of 68 characters with CR LF, and the text with a NUL that *size does not count.
bool kvl_base64_encode(const void* input, std::uint32_t length, char* output, std::uint32_t* size);

// Skips bytes outside the alphabet. Fails on an incomplete last group and on more than two '='.
bool kvl_base64_decode(const char* text, std::uint32_t length, void* output, std::uint32_t* size);
