#include "cvwcommon/versions/version_strings.h"

#include <array>
#include <string_view>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/product.h"
#include "cvwcommon/text.h"
#include "cvwcommon/this_module.h"
#include "cvwcommon/versions/version_block.h"

namespace quords {
namespace {

constexpr char kUsUnicodeBlock[] = "040904B0";
constexpr char kUsLatin1Block[] = "040904E4";

using VersionText = std::array<char, 60>;

bool read_version_text(const char* path, const char* name, VersionText& text) {
    auto size = static_cast<std::uint32_t>(text.size());
    return Cvw_GetUsVersionString(path, name, text.data(), size);
}

std::string_view up_to_nul(std::string_view value) {
    return value.substr(0, value.find('\0'));
}

}  // namespace

bool Cvw_GetVersionStringA(const char* path, const char* block, const char* name,
                           std::string& text) {
    const auto resource = VersionBlock::read(path);
    if (resource) {
        text = up_to_nul(resource->string_value(block, name).value_or(""));
    }
    return resource.has_value();
}

bool Cvw_GetVersionStringSizedA(const char* path, const char* block, const char* name, char* text,
                                std::uint32_t& size) {
    const auto resource = VersionBlock::read(path);
    const auto value = resource ? resource->string_value(block, name) : std::nullopt;
    if (!value || value->size() > size) {
        size = value ? static_cast<std::uint32_t>(value->size()) : 0;
        return false;
    }
    qzks_StrCopyBounded({text, size}, up_to_nul(*value));
    return true;
}

bool Cvw_GetNamedVersionString(const char* path, const char* name, std::string& text) {
    return Cvw_GetVersionStringA(path, kUsUnicodeBlock, name, text);
}

bool Cvw_GetUsVersionString(const char* path, const char* name, char* text, std::uint32_t& size) {
    return Cvw_GetVersionStringSizedA(path, kUsUnicodeBlock, name, text, size);
}

bool Cvw_GetCommentsString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "Comments", text);
}

bool Cvw_GetCompanyNameString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "CompanyName", text);
}

bool Cvw_GetFileDescriptionString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "FileDescription", text);
}

bool Cvw_GetFileVersionString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "FileVersion", text);
}

bool Cvw_GetInternalNameString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "InternalName", text);
}

bool Cvw_GetLegalCopyrightString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "LegalCopyright", text);
}

bool Cvw_GetLegalTrademarksString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "LegalTrademarks", text);
}

bool Cvw_GetOriginalFilenameString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "OriginalFilename", text);
}

bool Cvw_GetPrivateBuildString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "PrivateBuild", text);
}

bool Cvw_GetProductNameString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "ProductName", text);
}

bool Cvw_GetProductVersionString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "ProductVersion", text);
}

bool Cvw_GetSpecialBuildString(const char* path, std::string& text) {
    return Cvw_GetNamedVersionString(path, "SpecialBuild", text);
}

std::uint16_t Cvw_GetProductVersionNumber(const char* path) {
    std::string text;
    Cvw_GetVersionStringA(path, kUsLatin1Block, "ProductVersion", text);
    const auto numbers = split(text, '.');
    const std::uint32_t minor = numbers.size() > 1 ? leading_number(numbers[1]) : 0;
    return static_cast<std::uint16_t>(leading_number(numbers[0]) * 100 + minor);
}

std::uint32_t Cvw_GetProductVersionPacked(const char* path) {
    VersionText buffer;
    if (!read_version_text(path, "ProductVersion", buffer)) {
        return 0;
    }
    const std::string_view text(buffer.data());
    auto numbers = split(text.substr(0, text.find_first_not_of("0123456789.")), '.');
    numbers.resize(sizeof(std::uint32_t));
    std::uint32_t packed = 0;
    for (const std::string_view number : numbers) {
        packed = (packed << 8) + leading_number(number);
    }
    return packed;
}

std::uint32_t qzks_GetDriversVersion() {
    HMODULE module = GetModuleHandleA(kModuleName);
    if (module == nullptr) {
        qzks_SetLastError(Error::LoadLibraryFailed, kModuleName);
        return 0;
    }
    VersionText text;
    if (!read_version_text(module_file_name(module).c_str(), "WinX64DriversVersion", text)) {
        return 0;
    }
    const auto numbers = split(text.data(), '.');
    return numbers.size() > 1
               ? package_version(leading_number(numbers[0]), LOWORD(leading_number(numbers[1])))
               : 0;
}

}  // namespace quords
