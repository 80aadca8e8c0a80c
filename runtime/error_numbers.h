#pragma once

// The BSD error numbers that kvl functions return.

namespace kvl {

inline constexpr int kNoMemory = 12;
inline constexpr int kBadAddress = 14;
inline constexpr int kInvalidArgument = 22;
inline constexpr int kOutOfRange = 34;

}  // namespace kvl
