#pragma once

#include <cstdint>
#include <string>

#include "runtime/text/unicode.h"

namespace quords {

struct ClientPid {
    std::uint32_t process_id = 0;
    std::basic_string<kvl::Utf16> name;
};

enum class ClientError : std::uint32_t {
    None = 0,
    NoPerformanceData = 0x10006,
    NoProcessObject = 0x10009,
    NoProcessIdCounter = 0x1000A,
    NoMemory = 0x90003,
    DeviceNotOpen = 0x90005,
    NoAnswer = 0x90006,
    NoRoom = 0x90007,
};

}  // namespace quords
