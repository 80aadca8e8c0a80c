#pragma once

// Walking a cabinet with SetupAPI's iterator. Names and paths are UTF-8 where uses_wide_strings()
// holds and ANSI elsewhere.

#include <source_location>
#include <string>
#include <string_view>

#include "cvwcommon/status.h"

namespace quords {

// The values are SetupAPI's FILEOP answers.
enum class MemberChoice { Abort = 0, Extract = 1, Skip = 2 };

class CabinetVisitor {
public:
    // For Extract, `target` takes the full path. A member whose name or target cannot be converted
    // is skipped, with Error::PathTooLong set.
    virtual MemberChoice choose(const std::string& name, std::string& target) = 0;

    // A member has been written whole. False ends the walk as a failure.
    virtual bool extracted(const std::string& path) = 0;

protected:
    ~CabinetVisitor() = default;
};

// A member's name without the drive and folders that it may hold, and with which it could lead out
// of the folder that it is extracted to.
constexpr std::string_view member_file_name(std::string_view name) {
    return name.substr(name.find_last_of("\\/:") + 1);
}

// Finds the iterator that suits this Windows, or sets the error that says what is missing.
Status bind_cabinet_iterator();

// Shows each member to the visitor. False, with the reason in the thread's last error, when the
// walk failed or the visitor ended it. What the visitor throws ends the walk too, and is thrown on
// from here once SetupAPI has returned.
bool iterate_cabinet(const std::string& path, CabinetVisitor& visitor);

// Sets Error::UnpackCabinet with the system's text for the thread's last error.
[[nodiscard]] Status fail_cabinet(
    const char* cabinet_name, const std::source_location& where = std::source_location::current());

}  // namespace quords
