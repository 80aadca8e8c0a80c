#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvwcommon/config_line.h"

namespace quords {

// What an uninstall could not remove, for its message.
class Leftovers {
public:
    void add_file(std::string_view name);
    void add_service(std::string_view name);
    void add_device(std::string_view hardware_id);
    void add_package(std::string_view name);
    void add_key(std::string_view path);

    [[nodiscard]] bool any() const { return files || others; }

    // What the message says of the names: files, or what else stayed.
    [[nodiscard]] const char* heading() const;

    // One on each line: the files, as many as 260 bytes take, then the others, as many as the rest
    // of the message takes.
    [[nodiscard]] std::string names() const;

    bool files = false;
    bool others = false;   // A service, a device, a driver package or a registry key.
    bool needed = false;   // One of the services still runs, since a running service needs it.
    bool restart = false;  // The uninstall itself asked for a restart to finish the removal.

private:
    void add_other(std::string entry);

    std::string file_names_;
    std::vector<std::string> other_names_;
};

// Carries out each of the line's action bits. A step that fails stops nothing.
void run_uninstall_actions(const UninstallLine& line, Leftovers& left);

enum class FileRemoval : std::uint32_t { Absent = 0, LeftInPlace = 1, Deleted = 2 };

// Tries for five seconds, and on a read-only file too. A file that cannot be looked for is left in
// place.
FileRemoval qzks_RemoveFile(const UninstallLine& line);

// Only an empty folder goes.
void qzks_RemoveDirectory(const UninstallLine& line);

}  // namespace quords
