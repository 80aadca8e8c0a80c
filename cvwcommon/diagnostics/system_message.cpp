#include "cvwcommon/diagnostics/system_message.h"

namespace quords {

kvl::LocalBlock<char> system_message(DWORD error) {
    const auto kept = kvl::keep_last_error();
    kvl::LocalBlock<char> text;
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, LANG_USER_DEFAULT, reinterpret_cast<char*>(text.put()), 0, nullptr);
    return text;
}

}  // namespace quords
