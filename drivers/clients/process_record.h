#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quords.h"

namespace quords {

constexpr std::uint32_t bytes_of_records(std::size_t count) {
    return static_cast<std::uint32_t>(count * sizeof(quords_process));
}

// Writes the name in the ANSI code page, with its NUL and nothing behind that. False, with nothing
// written, when it does not fit.
bool write_process_name(quords_process& record, std::wstring_view name);

}  // namespace quords
