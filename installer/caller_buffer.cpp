#include "installer/caller_buffer.h"

#include <windows.h>

namespace quords {
namespace {

constexpr DWORD kWritable =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kReadable = kWritable | PAGE_READONLY | PAGE_EXECUTE_READ;

bool pages_allow(const void* buffer, std::size_t size, DWORD protections) {
    auto next = reinterpret_cast<std::uintptr_t>(buffer);
    if (next == 0 || size > UINTPTR_MAX - next) {
        return false;
    }
    for (const std::uintptr_t end = next + size; next < end;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<const void*>(next), &region, sizeof(region)) == 0 ||
            region.State != MEM_COMMIT || (region.Protect & PAGE_GUARD) != 0 ||
            (region.Protect & protections) == 0) {
            return false;
        }
        next = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    return true;
}

}  // namespace

bool is_readable(const void* buffer, std::size_t size) {
    return pages_allow(buffer, size, kReadable);
}

bool is_writable(void* buffer, std::size_t size) {
    return pages_allow(buffer, size, kWritable);
}

bool has_room(void* buffer, std::uint32_t& size, std::uint32_t needed) {
    if (size >= needed && (needed == 0 || is_writable(buffer, needed))) {
        return true;
    }
    size = needed;
    return false;
}

}  // namespace quords
