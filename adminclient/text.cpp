#include "adminclient/text.h"

#include <algorithm>

#include "runtime/bytes.h"
#include "runtime/text/text.h"
#include "runtime/text/text_to_integer.h"

using adminclient::is_visible;

void mrdv_admin_trim(char* text) {
    char* end = text + kvl_crt_strlen(text);
    while (end != text && !is_visible(end[-1])) {
        --end;
    }
    const char* start = std::find_if(text, end, is_visible);
    const auto length = static_cast<size_t>(end - start);
    kvl_memmove(text, start, length);
    text[length] = '\0';
}

void mrdv_admin_copy(char* target, size_t size, const char* source) {
    if (size != 0) {
        *target = '\0';
        mrdv_admin_append(target, size, source);
    }
}

void mrdv_admin_append(char* target, size_t size, const char* source) {
    const auto used = static_cast<size_t>(std::find(target, target + size, '\0') - target);
    if (used < size) {
        kvl_crt_strncat(target, source, size - used - 1);
    }
}

uint32_t adminclient::leading_decimal(const char* text) {
    return static_cast<uint32_t>(kvl_crt_strtol(text, nullptr, 10));
}
