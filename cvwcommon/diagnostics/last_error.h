#pragma once

// The process-wide record of the last failure. Setting it never allocates and keeps the thread's
// last Windows error.

#include <array>
#include <cstdint>

#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/status.h"
#include "runtime/scope_guard.h"

namespace quords {

// The group of source files that set an error. Support staff know these numbers, so they never
// change; last_error.cpp says which file belongs to which group.
enum class SourceGroup : std::uint32_t {
    None = 0,
    CvwCommon = 1,
    ContextCheck = 2,
    FileUnpack = 3,
    QzkInst = 4,
    InstDrv = 5,
    Qzk64Call = 6,
    Security = 7,
};

struct LastError {
    using Message = std::array<char, 512>;

    Error code = Error::None;
    SourceGroup source = SourceGroup::None;
    std::uint32_t line = 0;
    std::uint32_t windows_error = 0;
    Message message{};
    Message message_copy{};  // What a 32-bit caller on 64-bit Windows gets; clearing leaves it.
};

LastError& last_error();

void qzks_ClearLastError();

// Puts the record back as it was when the scope is left, for a step whose own failures must not
// stand in for what the caller has to tell.
[[nodiscard]] inline auto keep_last_error_record() {
    return kvl::ScopeGuard([cause = last_error()] { last_error() = cause; });
}

void set_formatted_error(const Located<Error>& error, FormatArgs args);
void set_formatted_notice(const Located<Error>& error, FormatArgs args);

// Fills the record from the error's text and the thread's last Windows error, and logs it.
template <class... Args>
void qzks_SetLastError(const Located<Error>& error, const Args&... args) {
    set_formatted_error(error, {args...});
}

// How a step gives up: `return fail(Error::CannotStopService, name);`
template <class... Args>
[[nodiscard]] Status fail(const Located<Error>& error, const Args&... args) {
    qzks_SetLastError(error, args...);
    return Status::Failure;
}

// How a step gives a status that no failed Windows call stands behind. The record gets no Windows
// error, or its message would end with the text of some earlier, harmless failure.
template <class... Args>
Status tell(Status status, const Located<Error>& error, const Args&... args) {
    set_formatted_notice(error, {args...});
    return status;
}

}  // namespace quords
