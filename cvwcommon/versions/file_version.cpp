#include "cvwcommon/versions/file_version.h"

#include "cvwcommon/versions/version_block.h"

namespace quords {
namespace {

bool take_fixed_info(const std::optional<VersionBlock>& block, VS_FIXEDFILEINFO& info) {
    const auto found = block ? block->fixed_info() : std::nullopt;
    info = found.value_or(VS_FIXEDFILEINFO{});
    return found.has_value();
}

}  // namespace

bool Cvw_GetFixedFileVersionW(const wchar_t* path, VS_FIXEDFILEINFO& info) {
    return take_fixed_info(VersionBlock::read(path), info);
}

bool Cvw_GetFixedFileVersionA(const char* path, VS_FIXEDFILEINFO& info) {
    return take_fixed_info(VersionBlock::read(path), info);
}

std::uint16_t version_word(const VS_FIXEDFILEINFO& info) {
    return version_word(HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS));
}

std::uint64_t version_64(const VS_FIXEDFILEINFO& info) {
    return std::uint64_t{info.dwFileVersionMS} << 32 | info.dwFileVersionLS;
}

std::uint16_t qzks_GetFileVersionWord(const wchar_t* path) {
    VS_FIXEDFILEINFO info;
    return Cvw_GetFixedFileVersionW(path, info) ? version_word(info) : 0;
}

std::uint64_t qzks_GetFileVersion64(const wchar_t* path) {
    VS_FIXEDFILEINFO info;
    return Cvw_GetFixedFileVersionW(path, info) ? version_64(info) : 0;
}

}  // namespace quords
