#pragma once

// The numeric versions of files. A version word is major << 8 | minor; a 64-bit version has major,
// minor, build and revision in 16 bits each. Both are 0 for a file without a version.

#include <windows.h>

#include <cstdint>

namespace quords {

// A null path means the host program. The record is cleared when the file has no version.
bool Cvw_GetFixedFileVersionW(const wchar_t* path, VS_FIXEDFILEINFO& info);
bool Cvw_GetFixedFileVersionA(const char* path, VS_FIXEDFILEINFO& info);

// A minor of 256 or more carries into the major.
constexpr std::uint16_t version_word(std::uint32_t major, std::uint32_t minor) {
    return static_cast<std::uint16_t>((major << 8) + minor);
}

std::uint16_t version_word(const VS_FIXEDFILEINFO& info);
std::uint64_t version_64(const VS_FIXEDFILEINFO& info);

std::uint16_t qzks_GetFileVersionWord(const wchar_t* path);
std::uint64_t qzks_GetFileVersion64(const wchar_t* path);

}  // namespace quords
