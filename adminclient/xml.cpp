#include "adminclient/xml.h"

#include <algorithm>

#include "adminclient/text.h"
#include "runtime/bytes.h"
#include "runtime/text/text.h"

namespace {

constexpr size_t kTagSize = 128;
constexpr size_t kCodeSize = 128;

// Where a tag stands in a document; empty when it does not.
std::string_view find_tag(const char* xml, const char* opening, const char* name) {
    char tag[kTagSize];
    mrdv_admin_copy(tag, sizeof(tag), opening);
    mrdv_admin_append(tag, sizeof(tag), name);
    mrdv_admin_append(tag, sizeof(tag), ">");
    const char* found = kvl_strstr(xml, tag);
    return found != nullptr ? std::string_view(found, kvl_crt_strlen(tag)) : std::string_view();
}

std::string_view element_text(const char* xml, const char* name) {
    const std::string_view start_tag = find_tag(xml, "<", name);
    const std::string_view end_tag = find_tag(xml, "</", name);
    if (start_tag.empty() || end_tag.empty() || end_tag.begin() < start_tag.end()) {
        return {};
    }
    return {start_tag.end(), end_tag.begin()};
}

}  // namespace

size_t mrdv_admin_xml_element_text(const char* xml, const char* name, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    *out = '\0';
    if (xml == nullptr || name == nullptr || *name == '\0') {
        return 0;
    }
    const std::string_view text = element_text(xml, name);
    const size_t length = std::min(text.size(), size - 1);
    kvl_memcpy(out, text.data(), length);
    out[length] = '\0';
    return length;
}

size_t mrdv_admin_xml_first_tag(const char* xml, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    size_t length = 0;
    bool in_tag = false;
    for (const char* at = xml; at != nullptr && *at != '\0' && length < size - 1; ++at) {
        if (*at == '<' && at[1] != '?') {
            in_tag = true;
        } else if (*at == '>' && length != 0) {
            break;
        } else if (*at == '>') {
            in_tag = false;
        } else if (in_tag) {
            out[length++] = *at;
        }
    }
    out[length] = '\0';
    return length;
}

mrdv_admin_status mrdv_admin_reply_code(const char* reply) {
    const char* status = reply != nullptr ? kvl_strstr(reply, "<admin_status>") : nullptr;
    if (status == nullptr || element_text(status, "admin_status").empty()) {
        return MRDV_ADMIN_STATUS_OK;
    }
    char code[kCodeSize];
    mrdv_admin_xml_element_text(reply, "code", code, sizeof(code));
    mrdv_admin_trim(code);
    return static_cast<mrdv_admin_status>(adminclient::leading_decimal(code));
}

std::string_view adminclient::xml_form(const char& c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return {&c, 1};
    }
}
