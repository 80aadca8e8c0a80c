#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/unique_handle.h"

namespace quords {

// Whether file attributes are those of a junction or a symbolic link to a folder: reparse points.
// What lies behind one is not the installation's, and no removal lists, deletes or removes anything
// through it.
bool is_link(std::uint32_t attributes);

// Holds a folder, and each folder on the way to it below a base, from the check that they are no
// links until the removal in them is done: none of them can be renamed, moved away or replaced
// while it is held. The base is the system's (the Windows folder, Common Files) and may be a link.
class FolderPin {
public:
    enum class Form { Ansi, Utf8 };  // Of the path.
    enum class State {
        Held,         // The folder and its way are held.
        Absent,       // The folder, or a folder on its way, is not there; what is there is held.
        IsLink,       // The folder is a link: only its way is held, and the link may be removed.
        BehindLink,   // A folder on its way is a link: nothing is held.
        Unreachable,  // One could not be opened, or the path not converted: nothing is held.
    };

    // `base_size` bytes of `path` are the base.
    FolderPin(const std::string& path, std::size_t base_size, Form form);

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] bool is_held() const { return state_ == State::Held; }

    // Lets go of the folder itself, which can then be removed, and keeps its way.
    void release_folder();

private:
    State hold(const std::string& level, Form form);

    std::vector<kvl::Handle> levels_;  // The way first, the folder last.
    State state_ = State::Held;
};

}  // namespace quords
