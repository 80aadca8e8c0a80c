#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adminclient/text.h"
#include "adminclient/xml.h"

// The first byte is the size of the output, and the rest the document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || data[0] == 0) {
        return 0;
    }
    const std::string xml(data + 1, data + size);
    std::vector<char> tag(data[0]);
    std::vector<char> text(data[0]);

    const size_t tag_length = mrdv_admin_xml_first_tag(xml.c_str(), tag.data(), tag.size());
    const size_t text_length =
        mrdv_admin_xml_element_text(xml.c_str(), tag.data(), text.data(), text.size());
    if (tag_length != std::strlen(tag.data()) || text_length != std::strlen(text.data()) ||
        xml.find(text.data()) == std::string::npos) {
        std::abort();
    }
    mrdv_admin_trim(text.data());
    mrdv_admin_append(text.data(), text.size(), xml.c_str());
    mrdv_admin_reply_code(xml.c_str());
    return 0;
}
