#pragma once

// The string table of a version resource. Paths are ANSI, and null means the host program.

#include <cstdint>
#include <string>

namespace quords {

// The value in a language block such as "040904B0". False when the file has no version resource; a
// missing value is true with an empty text.
bool Cvw_GetVersionStringA(const char* path, const char* block, const char* name,
                           std::string& text);

// False with `size` 0 when the value is missing, and with `size` as needed when it does not fit.
bool Cvw_GetVersionStringSizedA(const char* path, const char* block, const char* name, char* text,
                                std::uint32_t& size);

// The two functions above, for the U.S. English block.
bool Cvw_GetNamedVersionString(const char* path, const char* name, std::string& text);
bool Cvw_GetUsVersionString(const char* path, const char* name, char* text, std::uint32_t& size);

// Cvw_GetNamedVersionString of each standard value.
bool Cvw_GetCommentsString(const char* path, std::string& text);
bool Cvw_GetCompanyNameString(const char* path, std::string& text);
bool Cvw_GetFileDescriptionString(const char* path, std::string& text);
bool Cvw_GetFileVersionString(const char* path, std::string& text);
bool Cvw_GetInternalNameString(const char* path, std::string& text);
bool Cvw_GetLegalCopyrightString(const char* path, std::string& text);
bool Cvw_GetLegalTrademarksString(const char* path, std::string& text);
bool Cvw_GetOriginalFilenameString(const char* path, std::string& text);
bool Cvw_GetPrivateBuildString(const char* path, std::string& text);
bool Cvw_GetProductNameString(const char* path, std::string& text);
bool Cvw_GetProductVersionString(const char* path, std::string& text);
bool Cvw_GetSpecialBuildString(const char* path, std::string& text);

// "ProductVersion" of the Latin-1 block as major * 100 + minor. 0 on failure.
std::uint16_t Cvw_GetProductVersionNumber(const char* path);

// Up to four numbers of "ProductVersion", a byte for each from the top. 0 on failure.
std::uint32_t Cvw_GetProductVersionPacked(const char* path);

// This DLL's "WinX64DriversVersion" as a package version. 0 on failure.
std::uint32_t qzks_GetDriversVersion();

}  // namespace quords
