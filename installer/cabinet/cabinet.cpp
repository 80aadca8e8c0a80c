#include "installer/cabinet/cabinet.h"

#include <windows.h>

#include <setupapi.h>

#include <exception>
#include <optional>
#include <utility>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/diagnostics/system_message.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/system_api.h"

namespace quords {
namespace {

struct IteratorApi {
    KVL_ENTRY_POINT(SetupIterateCabinetA);
    KVL_ENTRY_POINT(SetupIterateCabinetW);
    bool wide = false;
};

SystemLibrary setupapi("setupapi.dll");
IteratorApi iterator;

// The code with which a walk ends when an extracted member is not accepted.
constexpr DWORD kMemberRejected = ERROR_FILE_NOT_FOUND;

struct Walk {
    CabinetVisitor& visitor;
    // Not every SetupAPI stops when it is told to, so the walk remembers that it has ended.
    DWORD ended_with = NO_ERROR;
    // Nor does each tell a damaged member from a whole one when it reports it as extracted. So the
    // visitor hears of a member only once the walk has got past it.
    std::optional<std::string> written{};
    std::exception_ptr thrown{};
};

std::optional<std::string> to_visitor_form(const char* text) {
    return text;
}

std::optional<std::string> to_visitor_form(const wchar_t* text) {
    return wide_to_utf8(text);
}

template <class Char>
bool store(std::basic_string_view<Char> text, Char (&field)[MAX_PATH]) {
    if (text.size() >= MAX_PATH) {
        return false;
    }
    field[text.copy(field, text.size())] = Char{};
    return true;
}

bool store_target(const std::string& target, FILE_IN_CABINET_INFO_A& member) {
    return store<char>(target, member.FullTargetName);
}

bool store_target(const std::string& target, FILE_IN_CABINET_INFO_W& member) {
    const std::optional<std::wstring> wide = utf8_to_wide(target);
    return wide && store<wchar_t>(*wide, member.FullTargetName);
}

template <class Member>
MemberChoice offer(CabinetVisitor& visitor, Member& member) {
    if (const std::optional<std::string> name = to_visitor_form(member.NameInCabinet)) {
        std::string target;
        const MemberChoice choice = visitor.choose(*name, target);
        if (choice != MemberChoice::Extract || store_target(target, member)) {
            return choice;
        }
    }
    qzks_SetLastError(Error::PathTooLong);
    return MemberChoice::Skip;
}

bool hand_over_written(Walk& walk) {
    const std::optional<std::string> path = std::exchange(walk.written, std::nullopt);
    if (path && !walk.visitor.extracted(*path)) {
        walk.ended_with = kMemberRejected;
    }
    return walk.ended_with == NO_ERROR;
}

template <class Member>
UINT on_member(Walk& walk, Member& member) {
    if (!hand_over_written(walk)) {
        return FILEOP_ABORT;
    }
    const MemberChoice choice = offer(walk.visitor, member);
    if (choice == MemberChoice::Abort) {
        walk.ended_with = ERROR_OPERATION_ABORTED;
    }
    return static_cast<UINT>(choice);
}

template <class Paths>
DWORD on_extracted(Walk& walk, const Paths& paths) {
    if (paths.Win32Error != NO_ERROR) {
        return paths.Win32Error;
    }
    walk.written = to_visitor_form(paths.Target);
    if (!walk.written) {
        qzks_SetLastError(Error::PathTooLong);
        return kMemberRejected;
    }
    return NO_ERROR;
}

template <class Member, class Paths>
UINT CALLBACK qzks_CabinetCallback(void* context, UINT notification, UINT_PTR parameter,
                                   UINT_PTR /*unused*/) noexcept {
    Walk& walk = *static_cast<Walk*>(context);
    try {
        if (walk.ended_with == NO_ERROR && notification == SPFILENOTIFY_FILEINCABINET) {
            return on_member(walk, *reinterpret_cast<Member*>(parameter));
        }
        if (walk.ended_with == NO_ERROR && notification == SPFILENOTIFY_FILEEXTRACTED) {
            walk.ended_with = on_extracted(walk, *reinterpret_cast<Paths*>(parameter));
        }
    } catch (...) {
        walk.thrown = std::current_exception();
        walk.ended_with = ERROR_OPERATION_ABORTED;
    }
    // 0 aborts at a member, and goes on at every other notification.
    return notification == SPFILENOTIFY_FILEEXTRACTED ? walk.ended_with : 0;
}

bool run_iterator(const std::string& path, Walk& walk) {
    if (!iterator.wide) {
        return iterator.SetupIterateCabinetA(
            path.c_str(), 0, qzks_CabinetCallback<FILE_IN_CABINET_INFO_A, FILEPATHS_A>, &walk);
    }
    const std::optional<std::wstring> wide = utf8_to_wide(path);
    if (!wide) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    return iterator.SetupIterateCabinetW(
        wide->c_str(), 0, qzks_CabinetCallback<FILE_IN_CABINET_INFO_W, FILEPATHS_W>, &walk);
}

}  // namespace

Status bind_cabinet_iterator() {
    if (setupapi.require() != Status::Success) {
        return Status::Failure;
    }
    iterator.wide = uses_wide_strings();
    const bool found = iterator.wide ? iterator.SetupIterateCabinetW.bind(setupapi.load())
                                     : iterator.SetupIterateCabinetA.bind(setupapi.load());
    return found ? Status::Success : setupapi.report_missing("SetupIterateCabinet");
}

bool iterate_cabinet(const std::string& path, CabinetVisitor& visitor) {
    if (bind_cabinet_iterator() != Status::Success) {
        return false;
    }
    Walk walk{visitor};
    const bool finished = run_iterator(path, walk);
    if (walk.thrown) {
        std::rethrow_exception(walk.thrown);
    }
    if (finished) {
        hand_over_written(walk);
    }
    if (walk.ended_with != NO_ERROR) {
        SetLastError(walk.ended_with);
        return false;
    }
    return finished;
}

Status fail_cabinet(const char* cabinet_name, const std::source_location& where) {
    const kvl::LocalBlock<char> reason = system_message(GetLastError());
    return fail({Error::UnpackCabinet, where}, cabinet_name, reason ? reason.get() : "");
}

}  // namespace quords
