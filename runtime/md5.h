#pragma once

// MD5 after RFC 1321, for peers that ask for it. It is no protection against an attacker.

#include <cstddef>
#include <cstdint>

namespace kvl {

inline constexpr std::size_t kMd5BlockSize = 64;
inline constexpr std::size_t kMd5DigestSize = 16;
inline constexpr std::size_t kMd5HexSize = 2 * kMd5DigestSize + 1;

}  // namespace kvl

struct kvl_md5_context {
    std::uint32_t count[2];  // message bits so far, low word first
    std::uint32_t state[4];
    std::uint8_t buffer[kvl::kMd5BlockSize];
    std::uint8_t digest[kvl::kMd5DigestSize];  // written by kvl_md5_final
};

void kvl_md5_init(kvl_md5_context* context);
void kvl_md5_update(kvl_md5_context* context, const void* bytes, std::uint32_t length);
void kvl_md5_final(kvl_md5_context* context);
// Compresses one block into the state.
void kvl_md5_transform(std::uint32_t state[4], const std::uint8_t block[kvl::kMd5BlockSize]);

// The digest of one buffer. Does nothing when either pointer is null.
void kvl_md5(const void* bytes, std::uint32_t length, std::uint8_t digest[kvl::kMd5DigestSize]);
// The digest in lower-case hexadecimal; the empty text for null bytes. Ignores a null `text`.
void kvl_md5_hex(const void* bytes, std::uint32_t length, char text[kvl::kMd5HexSize]);
