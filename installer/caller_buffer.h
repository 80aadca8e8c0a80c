#pragma once

// The buffers that setup programs hand to the exports.

#include <cstddef>
#include <cstdint>

namespace quords {

// Whether every page of the range is committed and allows the access. False for null.
bool is_readable(const void* buffer, std::size_t size);
bool is_writable(void* buffer, std::size_t size);

// The two-call convention: true when the buffer can take `needed` bytes. Otherwise, also for a null
// or unwritable buffer, `size` becomes `needed` and the export answers BufferTooSmall.
bool has_room(void* buffer, std::uint32_t& size, std::uint32_t needed);

}  // namespace quords
