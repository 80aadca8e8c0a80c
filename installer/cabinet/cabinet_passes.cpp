#include "installer/cabinet/cabinet_passes.h"

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/process_flags.h"
#include "cvwcommon/product.h"
#include "installer/cabinet/cabinet.h"
#include "installer/cabinet/member_selection.h"

namespace quords {
namespace {

// Null for an action that needs nothing from the cabinet.
const char* configuration_file(Action action) {
    switch (action) {
    case Action::Install:
    case Action::GetInfo:
    case Action::GetInfoEx:
        return kInstallLinesFile;
    case Action::Uninstall:
        return kUninstallLinesFile;
    default:
        return nullptr;
    }
}

class Pass final : public CabinetVisitor {
public:
    explicit Pass(Action action) : action_(action), lines_file_(configuration_file(action)) {}

    // False, with the reason in the thread's last error, when a wanted member may be missing.
    bool run(const std::string& cabinet) {
        const bool finished = iterate_cabinet(cabinet, *this);
        const DWORD error = GetLastError();
        qzks_Log(Level::Verbose,
                 finished ? "SetupIterateCabinet succeed Params: %d"
                          : "SetupIterateCabinet failed Params: %d",
                 error);
        // Half a file would pass for a whole one with fewer lines.
        if (writing_lines_) {
            qzks_DeleteTempFile(lines_file_);
        }
        SetLastError(selection_.failure().value_or(error));
        return finished && !selection_.failure();
    }

    [[nodiscard]] bool delivered_lines() const { return delivered_lines_; }

private:
    MemberChoice choose(const std::string& name, std::string& target) override {
        qzks_Log(Level::Always, "FileInCabinet %s", name);
        if (lines_file_ == nullptr) {
            return MemberChoice::Abort;
        }
        writing_lines_ = name == lines_file_;
        if (writing_lines_) {
            target = work_path(name);
            return MemberChoice::Extract;
        }
        if (action_ != Action::Install || name == kUninstallLinesFile) {
            return MemberChoice::Skip;
        }
        return selection_.qzks_SelectCabinetMember(target, name);
    }

    bool extracted(const std::string& path) override {
        qzks_Log(Level::Always, "Extracted %s", path);
        delivered_lines_ |= std::exchange(writing_lines_, false);
        process_flags.sys_extracted |= path.ends_with(".sys");
        return true;
    }

    Action action_;
    const char* lines_file_;
    bool writing_lines_ = false;
    bool delivered_lines_ = false;
    MemberSelection selection_;
};

// The lines need a pass of their own, because they may lie behind the members that they place.
Status run_install_passes(const std::string& cabinet) {
    Pass lines(Action::GetInfo);
    lines.run(cabinet);
    Pass members(Action::Install);
    if (!members.run(cabinet) && (lines.delivered_lines() || members.delivered_lines())) {
        return fail_cabinet(kCabinetFile);
    }
    return Status::Success;
}

}  // namespace

Status run_cabinet_passes(Action action) {
    const std::string cabinet = work_path(kCabinetFile);
    qzks_Log(Level::Verbose, "SetupIterateCabinet %s", cabinet);
    if (uses_wide_strings()) {
        const std::optional<std::wstring> wide = utf8_to_wide(cabinet);
        if (!wide) {
            return fail(Error::PathTooLong);
        }
        qzks_Log(Level::Verbose, "SetupIterateCabinet %ws", *wide);
    }
    if (action == Action::Install) {
        return run_install_passes(cabinet);
    }
    Pass(action).run(cabinet);
    return Status::Success;
}

}  // namespace quords
