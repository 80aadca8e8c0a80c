#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quords {

// A file's version resource, read through version.dll.
class VersionBlock {
public:
    // A null path means the host program. Nothing when the file has no resource.
    static std::optional<VersionBlock> read(const char* path);
    static std::optional<VersionBlock> read(const wchar_t* path);

    [[nodiscard]] std::optional<VS_FIXEDFILEINFO> fixed_info() const;

    // A value of the string table with its terminating NUL, as far as Windows counts that in.
    [[nodiscard]] std::optional<std::string_view> string_value(const char* language_block,
                                                               const char* name) const;

private:
    template <class Char, class GetSize, class GetInfo>
    static std::optional<VersionBlock> read_with(const Char* path, GetSize& get_size,
                                                 GetInfo& get_info);

    [[nodiscard]] std::optional<std::string_view> query(const char* sub_block) const;

    std::vector<char> data_;
};

}  // namespace quords
