#pragma once

// Files for tests to arrange and inspect. Paths are UTF-8.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/unique_handle.h"

namespace test {

// A path as the W calls take it. Calls that take a path in the ANSI code page miss a file whose
// path holds a character outside it, as the folder of a checkout may.
inline std::filesystem::path native(const std::string& path) {
    return std::u8string(path.begin(), path.end());
}

// A path that the W calls gave, in UTF-8.
inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Where Wine shows the Unix file `unix_path` to Windows programs: below a drive, or in the
// \\?\unix\ space where no drive holds it. Empty when it cannot say.
std::string windows_path(const std::string& unix_path);

// Creates the missing folders too.
void write_file(const std::string& path, std::string_view content);
void make_folder(const std::string& path);

// Empty when the file is missing.
std::string read_file(const std::string& path);
bool exists(const std::string& path);

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder);

// Puts a Unix symbolic link to the folder `target` at `link`. Wine shows it as a folder link, and
// lists and deletes through it what `target` holds.
void make_folder_link(const std::string& link, const std::string& target);

// Holds a file open so that nobody can write or delete it.
kvl::Handle lock_file(const std::string& path);

// A file that the build put beside the test program, or in a folder there.
std::string built_file(const std::string& name);

// The prefix's temp folder, with its final backslash.
std::string temp_folder();

// All that the setup log holds.
std::string setup_log();

// How many handles the process holds, files and all, and how many of them are open on one file.
int open_handles();
int open_handles_to(const std::string& path);

}  // namespace test
