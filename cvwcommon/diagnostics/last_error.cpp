#include "cvwcommon/diagnostics/last_error.h"

#include <windows.h>

#include "cvwcommon/diagnostics/error_texts.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

constexpr char kInternalSentence[] =
    "\nThis is an internal error. For assistance, contact your administrator or the software manufacturer.";

struct GroupRule {
    std::string_view path_start;
    SourceGroup group;
};

// The first rule that fits decides.
constexpr auto kGroupRules = std::to_array<GroupRule>({
    {"installer/context_check", SourceGroup::ContextCheck},
    {"installer/container/", SourceGroup::FileUnpack},
    {"installer/folder_rights", SourceGroup::Security},
    {"installer/", SourceGroup::QzkInst},
    {"cvwcommon/versions/installed_version", SourceGroup::QzkInst},
    {"cvwcommon/", SourceGroup::CvwCommon},
    {"drivers/clients/", SourceGroup::QzkInst},  // These errors are an export's.
    {"drivers/", SourceGroup::InstDrv},
});

LastError record;

void note_source(std::string_view path) {
    for (const GroupRule& rule : kGroupRules) {
        if (path.starts_with(rule.path_start)) {
            record.source = rule.group;
            return;
        }
    }
}

// Apart from the record, so that an argument may be the record's own message.
LastError::Message compose_message(Error code, FormatArgs args) {
    const ErrorText& text = error_text(code);
    LastError::Message message{};
    TextWriter(message).format(text.format, args).append(text.internal ? kInternalSentence : "");
    return message;
}

}  // namespace

LastError& last_error() {
    return record;
}

void qzks_ClearLastError() {
    record = {.message = compose_message(Error::None, {}), .message_copy = record.message_copy};
}

void set_formatted_error(const Located<Error>& error, FormatArgs args) {
    record.windows_error = GetLastError();
    record.code = error.value;
    record.line = error.where.line();
    note_source(error.where.file_name());

    const Located<Level> level(Level::Always, error.where);
    log_formatted(level, error_text(error.value).format, args);
    qzks_Log(level, "Windows error %d\n", record.windows_error);

    record.message = compose_message(error.value, args);
    record.message_copy = record.message;
}

void set_formatted_notice(const Located<Error>& error, FormatArgs args) {
    const auto kept = kvl::keep_last_error();
    SetLastError(ERROR_SUCCESS);
    set_formatted_error(error, args);
}

}  // namespace quords
