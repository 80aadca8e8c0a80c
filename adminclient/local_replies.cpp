#include "adminclient/local_replies.h"

#include "adminclient/text_builder.h"

using adminclient::Escaped;
using adminclient::TextBuilder;

namespace {

constexpr char kOpening[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<admin_response>\n";

struct StatusName {
    mrdv_admin_status status;
    const char* name;
};

// The other statuses have no name in a reply.
constexpr StatusName kStatusNames[] = {
    {MRDV_ADMIN_STATUS_OK, "MRDV_ADMIN_STATUS_OK"},
    {MRDV_ADMIN_INSUF_MEM, "MRDV_ADMIN_INSUF_MEM"},
    {MRDV_ADMIN_INVALID_CONTEXT, "MRDV_ADMIN_INVALID_CONTEXT"},
    {MRDV_ADMIN_LM_NOT_FOUND, "MRDV_ADMIN_LM_NOT_FOUND"},
    {MRDV_ADMIN_LM_TOO_OLD, "MRDV_ADMIN_LM_TOO_OLD"},
    {MRDV_ADMIN_BAD_PARAMETERS, "MRDV_ADMIN_BAD_PARAMETERS"},
    {MRDV_ADMIN_LOCAL_NETWORK_ERR, "MRDV_ADMIN_LOCAL_NETWORK_ERR"},
    {MRDV_ADMIN_CANNOT_READ_FILE, "MRDV_ADMIN_CANNOT_READ_FILE"},
    {MRDV_ADMIN_PASSWORD_REQUIRED, "MRDV_ADMIN_PASSWORD_REQUIRED"},
};

const char* name_of(mrdv_admin_status status) {
    for (const StatusName& entry : kStatusNames) {
        if (entry.status == status) {
            return entry.name;
        }
    }
    return "unknown";
}

void open_status(TextBuilder& text, mrdv_admin_status status) {
    text << " <admin_status>\n  <code>" << status << "</code>\n";
}

mrdv_admin_status finish(TextBuilder& text, mrdv_admin_status status, char** reply) {
    text << " </admin_status>\n</admin_response>\n";
    *reply = text.release();
    return *reply != nullptr ? status : MRDV_ADMIN_INSUF_MEM;
}

}  // namespace

mrdv_admin_status mrdv_admin_context_reply(const mrdv_admin_context* context, char** reply) {
    TextBuilder text;
    text << kOpening << " <context>\n";
    text << "  <host>" << Escaped{context->host} << "</host>\n";
    text << "  <port>" << context->port << "</port>\n";
    if (context->vendor_code != nullptr) {
        text << "  <vendor_code>" << Escaped{context->vendor_code} << "</vendor_code>\n";
    }
    if (context->password[0] != '\0') {
        text << "  <password_hash>" << context->password_hash << "</password_hash>\n";
    }
    if (context->max_http_content_size != 0) {
        text << "  <max_http_content_size>" << context->max_http_content_size
             << "</max_http_content_size>\n";
    }
    text << " </context>\n";
    open_status(text, MRDV_ADMIN_STATUS_OK);
    return finish(text, MRDV_ADMIN_STATUS_OK, reply);
}

mrdv_admin_status mrdv_admin_status_reply(const mrdv_admin_context* /*context*/,
                                          mrdv_admin_status status, const char* error,
                                          char** reply) {
    if (reply == nullptr) {
        return status;
    }
    TextBuilder text;
    open_status(text << kOpening, status);
    text << "  <text>" << name_of(status) << "</text>\n";
    if (error != nullptr) {
        text << "  <error>" << Escaped{error} << "</error>\n";
    }
    return finish(text, status, reply);
}

mrdv_admin_status adminclient::success_reply(char** reply) {
    if (reply == nullptr) {
        return MRDV_ADMIN_STATUS_OK;
    }
    TextBuilder text;
    open_status(text << kOpening, MRDV_ADMIN_STATUS_OK);
    return finish(text, MRDV_ADMIN_STATUS_OK, reply);
}
