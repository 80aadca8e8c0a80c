#include "cvwcommon/versions/version_block.h"

#include <array>
#include <cstring>

#include "cvwcommon/system_api.h"
#include "cvwcommon/this_module.h"

namespace quords {
namespace {

SystemLibrary version_library("version.dll");

}  // namespace

template <class Char, class GetSize, class GetInfo>
std::optional<VersionBlock> VersionBlock::read_with(const Char* path, GetSize& get_size,
                                                    GetInfo& get_info) {
    DWORD unused = 0;
    const DWORD size =
        kvl::bind_all(version_library.load(), get_size, get_info) ? get_size(path, &unused) : 0;
    if (size == 0) {
        return std::nullopt;
    }
    VersionBlock block;
    block.data_.resize(size + 1);
    if (!get_info(path, 0, size, block.data_.data())) {
        return std::nullopt;
    }
    return block;
}

std::optional<VersionBlock> VersionBlock::read(const char* path) {
    KVL_ENTRY_POINT(GetFileVersionInfoSizeA);
    KVL_ENTRY_POINT(GetFileVersionInfoA);
    const std::string file = path != nullptr ? path : module_file_name(nullptr);
    return read_with(file.c_str(), GetFileVersionInfoSizeA, GetFileVersionInfoA);
}

std::optional<VersionBlock> VersionBlock::read(const wchar_t* path) {
    KVL_ENTRY_POINT(GetFileVersionInfoSizeW);
    KVL_ENTRY_POINT(GetFileVersionInfoW);
    std::array<wchar_t, MAX_PATH + 1> program{};
    if (path == nullptr) {
        GetModuleFileNameW(nullptr, program.data(), MAX_PATH);
        path = program.data();
    }
    return read_with(path, GetFileVersionInfoSizeW, GetFileVersionInfoW);
}

std::optional<std::string_view> VersionBlock::query(const char* sub_block) const {
    KVL_ENTRY_POINT(VerQueryValueA);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA.bind(version_library.load()) ||
        !VerQueryValueA(data_.data(), sub_block, &value, &length) || value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(static_cast<const char*>(value), length);
}

std::optional<VS_FIXEDFILEINFO> VersionBlock::fixed_info() const {
    const auto value = query("\\");
    VS_FIXEDFILEINFO info;
    if (!value || value->size() < sizeof(info)) {
        return std::nullopt;
    }
    std::memcpy(&info, value->data(), sizeof(info));
    return info;
}

std::optional<std::string_view> VersionBlock::string_value(const char* language_block,
                                                           const char* name) const {
    return query((std::string("\\StringFileInfo\\") + language_block + '\\' + name).c_str());
}

}  // namespace quords
