#pragma once

#include <cstddef>
#include <cstdint>

// Jenkins' lookup2 hash, fed one byte for each state word instead of four. Not cryptographic.
std::uint32_t kvl_hash_bytes(const void* bytes, std::size_t length, std::uint32_t initial);
