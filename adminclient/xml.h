#pragma once

// As much XML as the admin documents need: plain searches for tags, and no parser.

#include <cstddef>
#include <string_view>

#include "adminclient/status.h"

// Copies what stands between the first "<name>" and the first "</name>", cut to fit `size` bytes
// with its NUL. Gives the length copied; 0 stands for an absent element as well as an empty one.
size_t mrdv_admin_xml_element_text(const char* xml, const char* name, char* out, size_t size);

// Copies what stands between the brackets of the first tag, attributes included, and gives its
// length. An XML declaration is passed over.
size_t mrdv_admin_xml_first_tag(const char* xml, char* out, size_t size);

// The number in a reply's first `code` element; 0 for a reply without `admin_status`.
mrdv_admin_status mrdv_admin_reply_code(const char* reply);

namespace adminclient {

// How a character is written in an element's text: as an entity, or as a view of `c` itself.
std::string_view xml_form(const char& c);

}  // namespace adminclient
