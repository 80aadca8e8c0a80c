// The exports that hand out the last-error record. They take no memory of their own, so they can
// also report that there is none.

#include <cstring>

#include "cvwcommon/diagnostics/system_message.h"
#include "cvwcommon/os_class.h"
#include "installer/caller_buffer.h"
#include "installer/export_guard.h"
#include "quords.h"

namespace quords {
namespace {

// Callers are asked for this much beyond the two texts, whatever the status line takes.
constexpr std::size_t kStatusLineRoom = 60;

// Plain news, with nothing for support staff to look up.
bool needs_no_status_line(Error code) {
    return code == Error::None || code == Error::ReplugKey || code == Error::AlreadyInstalled ||
           code == Error::NewerDriversInstalled;
}

Status copy_bare_message(char* buffer, std::uint32_t& size) {
    const char* const message = last_error().message_copy.data();
    const auto needed = static_cast<std::uint32_t>(std::strlen(message) + 1);
    if (!has_room(buffer, size, needed)) {
        return Status::BufferTooSmall;
    }
    std::memcpy(buffer, message, needed);
    return Status::Success;
}

Status write_full_message(char* buffer, std::uint32_t& size) {
    const LastError& error = last_error();
    const kvl::LocalBlock<char> system_text =
        error.windows_error != 0 ? system_message(error.windows_error) : kvl::LocalBlock<char>();
    const std::string_view message = error.message.data();
    const std::string_view reason = system_text ? system_text.get() : "";
    const auto needed =
        static_cast<std::uint32_t>(message.size() + reason.size() + kStatusLineRoom);
    if (!has_room(buffer, size, needed)) {
        return Status::BufferTooSmall;
    }
    size = needed;
    TextWriter text({buffer, needed});
    text.format(system_text ? "%s %s" : "%s", {message, reason});
    if (!needs_no_status_line(error.code)) {
        text.format("\nStatus Code: %d %d %d %d",
                    {error.code, error.source, error.line, error.windows_error});
    }
    return Status::Success;
}

}  // namespace
}  // namespace quords

using namespace quords;

uint32_t quords_GetLastError(void) {
    return static_cast<uint32_t>(last_error().code);
}

void quords_GetLastError_Ex(uint32_t* words) {
    if (words == nullptr) {
        return;
    }
    const LastError& error = last_error();
    words[QUORDS_ERROR_WORD_CODE] = static_cast<uint32_t>(error.code);
    words[QUORDS_ERROR_WORD_SOURCE] = static_cast<uint32_t>(error.source);
    words[QUORDS_ERROR_WORD_LINE] = error.line;
    words[QUORDS_ERROR_WORD_WINDOWS] = error.windows_error;
}

// Reads the record, and so must leave it as it is.
uint32_t quords_GetLastErrorMessage(char* buffer, uint32_t* size) {
    return static_cast<uint32_t>(guarded([&] {
        if (buffer == nullptr || size == nullptr) {
            return fail(Error::InvalidParameter);
        }
        return qzks_IsWow64() ? copy_bare_message(buffer, *size)
                              : write_full_message(buffer, *size);
    }));
}
