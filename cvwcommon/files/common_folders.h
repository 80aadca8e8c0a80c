#pragma once

// Common Files and the product's folders below it, in UTF-8. Nothing here logs, sets an error or
// fails: a path is cut to fit its buffer, and a folder that cannot be created is noticed by its
// user. The results that are always true belong to the interface.

#include <span>

namespace quords {

// From the registry, else from the environment, else the usual place.
void qzks_GetCommonFilesX86(std::span<char> path);
void qzks_GetCommonFiles(std::span<char> path);
bool qzks_GetSharedFolder(std::span<char> path);       // As qzks_GetCommonFilesX86.
bool qzks_GetCommonFilesFolder(std::span<char> path);  // As qzks_GetCommonFiles.

// Turns each backslash into "/", and appends and creates "Corvane Shared/QUOR/".
bool qzks_AppendSharedFolder(std::span<char> path);
bool qzks_MakeSharedFolderX86(std::span<char> path);
bool qzks_MakeSharedFolder(std::span<char> path);

// The native shared folder and "update/", where vendor libraries wait while the old ones are in
// use.
bool qzks_MakeUpdateFolder(std::span<char> path);

// The same with "Brightmoor Mardoven/Mardoven VQD/".
bool qzks_AppendVqdFolder(std::span<char> path, bool create);
bool qzks_MakeVqdFolder(std::span<char> path, bool create);
bool qzks_MakeVqdFolderX86(std::span<char> path, bool create);

// Whether a path from the functions above kept its final "/" with room to spare, so was not cut.
bool is_whole_folder(std::span<const char> path);

// False when the variable or the value of Windows' CurrentVersion key is missing or does not fit.
bool qzks_GetEnvUtf8(const wchar_t* name, std::span<char> text);
bool qzks_GetWindowsValueUtf8(const wchar_t* name, std::span<char> text);

}  // namespace quords
