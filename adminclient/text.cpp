#include "adminclient/text.h"

#include <algorithm>

#include "runtime/bytes.h"
#include "runtime/text/text.h"
#include "runtime/text/text_to_integer.h"

void mrdv_admin_trim(char* text) {
    const std::string_view kept = adminclient::trimmed({text, kvl_crt_strlen(text)});
    kvl_memmove(text, kept.data(), kept.size());
    text[kept.size()] = '\0';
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

std::string_view adminclient::trimmed(std::string_view text) {
    const auto first = std::find_if(text.begin(), text.end(), is_visible);
    const auto last = std::find_if(text.rbegin(), text.rend(), is_visible).base();
    return first < last ? std::string_view(first, last) : std::string_view();
}

uint32_t adminclient::leading_decimal(const char* text) {
    return static_cast<uint32_t>(kvl_crt_strtol(text, nullptr, 10));
}
