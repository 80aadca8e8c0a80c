#include "package/licence_manager/pages.h"

#include "package/licence_manager/settings.h"

namespace stand_in {
namespace {

// The last object of the page is never a session.
constexpr char kPageWithoutSessions[] = R"(<html><body>{"total":"0"}</body></html>)";

HttpReply administer(const HttpRequest& request) {
    write_bytes(kAdminPathValue, request.path);
    write_bytes(kAdminBodyValue, request.body);
    return {.body =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<admin_response><admin_status><code>" +
                std::to_string(read_number(kAdminCodeValue).value_or(0)) +
                "</code></admin_status></admin_response>\n"};
}

}  // namespace

HttpReply answer(const HttpRequest& request) {
    if (request.method == "GET" && request.path == "/_int_/tab_sessions.html") {
        return {.body = read_bytes(kSessionsPageValue).value_or(kPageWithoutSessions)};
    }
    if (request.method == "POST" &&
        (request.path == "/adminapi/get" || request.path == "/adminapi/set")) {
        return administer(request);
    }
    return {.status = "404 Not Found"};
}

}  // namespace stand_in
