#pragma once

#include <string>
#include <string_view>

#include "cvwcommon/status.h"

namespace quords {

// The path, in UTF-8, that a vendor library has in the licence manager's folder. Empty, with the
// error set, when that folder's path is too long.
std::string installed_library_path(std::string_view name);

// A vendor library on its way into the licence manager's folder. It arrives as a copy beside the
// installed one, named like it with a "1" appended. A copy that is not put in place is deleted.
class VendorLibrary {
public:
    explicit VendorLibrary(std::string_view name);
    VendorLibrary(const VendorLibrary&) = delete;
    VendorLibrary& operator=(const VendorLibrary&) = delete;
    ~VendorLibrary();

    // False, with the error set, when its path cannot be made.
    explicit operator bool() const { return !wide_copy_.empty(); }

    [[nodiscard]] const std::string& copy_path() const { return copy_; }

    // Makes the copy from a file.
    [[nodiscard]] Status copy_from(const std::string& source);

    // Whether the copy's version is above the installed one's.
    [[nodiscard]] bool is_newer() const;

    // The log has one wording for the libraries of a cabinet and one for a loose library.
    enum class Origin { Cabinet, CurrentFolder };

    // Makes the copy the installed library, read-only or hidden as that may be, or, while it is in
    // use, puts the copy into the update folder. After a failure the installed library is as it
    // was, but for those attributes.
    [[nodiscard]] Status put_in_place(Origin origin);

private:
    Status put_into_update_folder(Origin origin);

    std::string name_;
    std::string copy_;
    std::wstring wide_copy_;
    std::wstring installed_;
};

}  // namespace quords
