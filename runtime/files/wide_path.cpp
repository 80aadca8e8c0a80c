#include "runtime/files/wide_path.h"

namespace kvl {

WidePath::WidePath(std::string_view utf8) {
    const char* source = utf8.data();
    wchar_t* end = units_.data();
    const Conversion result =
        kvl_utf8_to_utf16(&source, source + utf8.size(), &end, &units_.back(), kStrict);
    valid_ = result == Conversion::Ok;
    if (valid_) {
        *end = L'\0';
        return;
    }
    // Half a path names another file, and a stale "not found" could pass for "nothing to do".
    units_.front() = L'\0';
    SetLastError(conversion_error(result));
}

}  // namespace kvl
