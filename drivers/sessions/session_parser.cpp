#include "drivers/sessions/session_parser.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "cvwcommon/text.h"
#include "drivers/sessions/session_rewrite.h"

namespace quords {
namespace {

struct JsonDeleter {
    void operator()(cJSON* tree) const { cJSON_Delete(tree); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// `text` starts at the page's first object. cJSON ignores what follows the first complete value, so
// parsing the text as it is tells whether the objects are JSON already.
std::optional<std::string> as_json_array(const char* text) {
    if (!Json(cJSON_Parse(text))) {
        return NormalizeSessionList(text);
    }
    const std::string_view objects(text);
    return std::string("[").append(objects.substr(0, objects.rfind('}') + 1)).append("]");
}

void fill_field(std::span<char> field, std::string_view text) {
    std::fill(field.begin(), field.end(), '\0');
    text.copy(field.data(), field.size());
}

quords_session read_session(const cJSON& object) {
    quords_session session{};
    for (const cJSON* member = object.child; member != nullptr; member = member->next) {
        if (member->string == nullptr || cJSON_IsString(member) == 0) {
            continue;
        }
        const std::string_view key = member->string;
        if (key == "pid") {
            session.pid = static_cast<std::uint32_t>(limited_number(member->valuestring));
        } else if (key == "cli") {
            fill_field(session.cli, member->valuestring);
        } else if (key == "mch") {
            fill_field(session.mch, member->valuestring);
        }
    }
    return session;
}

}  // namespace

std::optional<std::vector<quords_session>> parse_session_page(const std::string& page) {
    const char* first_object = std::strchr(page.c_str(), '{');
    const auto text = first_object != nullptr ? as_json_array(first_object) : std::nullopt;
    const Json array(text ? cJSON_Parse(text->c_str()) : nullptr);
    if (!array) {
        return std::nullopt;
    }
    std::vector<quords_session> sessions;
    for (const cJSON* item = array->child; item != nullptr && item->next != nullptr;
         item = item->next) {
        sessions.push_back(read_session(*item));
    }
    return sessions;
}

}  // namespace quords
