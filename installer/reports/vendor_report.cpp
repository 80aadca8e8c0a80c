#include "installer/reports/vendor_report.h"

#include <algorithm>
#include <optional>
#include <span>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/files.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/product.h"
#include "cvwcommon/text.h"
#include "cvwcommon/versions/file_version.h"
#include "installer/cabinet/cabinet.h"
#include "installer/caller_buffer.h"
#include "installer/container/container_format.h"
#include "quords.h"

namespace quords {
namespace {

constexpr std::uint32_t kCountSize = sizeof(quords_vendor_info::count);

// Counts the members and extracts none.
class Sizer final : public CabinetVisitor {
public:
    MemberChoice choose(const std::string& name, std::string& /*target*/) override {
        ++count_;
        name_bytes_ += static_cast<std::uint32_t>(name.size() + 1);
        return MemberChoice::Skip;
    }

    bool extracted(const std::string& /*path*/) override { return true; }

    [[nodiscard]] std::uint32_t count() const { return count_; }

    // Callers are asked for the length of each name on top of its record, which as a rule is more
    // than the report occupies.
    [[nodiscard]] std::uint32_t needed_size(std::uint32_t record_size) const {
        return count_ * record_size + std::max(name_bytes_, kCountSize);
    }

private:
    std::uint32_t count_ = 0;
    std::uint32_t name_bytes_ = 0;
};

void read_version(const std::wstring& library, quords_vendor_file& record) {
    record.version = qzks_GetFileVersionWord(library.c_str());
}

void read_version(const std::wstring& library, quords_vendor_file_ex& record) {
    const std::uint64_t version = qzks_GetFileVersion64(library.c_str());
    record.version = version;
    qzks_Log(Level::Verbose, "get vlib info from %s\n", library);
    qzks_Log(Level::Verbose, "%s version = %d\n", record.name, version);
}

template <class Record>
void describe(const std::string& path, Record& record) {
    record = {};
    const std::string_view name = qzks_PathFileName(path);
    qzks_StrCopyBounded(record.name, name);
    if (lower_extension(name) == ".dll") {
        if (const std::optional<std::wstring> library = to_wide_path(path)) {
            read_version(*library, record);
        }
    }
}

// Extracts each member for just as long as it takes to write its record.
template <class Report>
class Collector final : public CabinetVisitor {
public:
    Collector(Report& report, std::uint32_t capacity) : report_(report), capacity_(capacity) {}

    MemberChoice choose(const std::string& name, std::string& target) override {
        const std::string_view file_name = member_file_name(name);
        if (!is_plain_file_name(file_name)) {
            qzks_SetLastError(Error::PathTooLong);
            return MemberChoice::Skip;
        }
        target = work_path(file_name);
        return MemberChoice::Extract;
    }

    bool extracted(const std::string& path) override {
        const bool fits = report_.count < capacity_;
        if (fits) {
            describe(path, std::span(report_.files, capacity_)[report_.count++]);
        }
        qzks_DeleteFile(path);
        return fits;
    }

private:
    Report& report_;
    std::uint32_t capacity_;
};

template <class Report>
Status report_members(const std::string& cabinet, Report* report, std::uint32_t& size) {
    Sizer sizer;
    if (!iterate_cabinet(cabinet, sizer)) {
        return fail_cabinet(kVendorCabinetFile);
    }
    if (!has_room(report, size, sizer.needed_size(sizeof(report->files[0])))) {
        return Status::BufferTooSmall;
    }
    Collector collector(*report, sizer.count());
    return iterate_cabinet(cabinet, collector) ? Status::Success : fail_cabinet(kVendorCabinetFile);
}

template <class Report>
Status report_vendor_cabinet(Report* report, std::uint32_t* size) {
    if (!is_writable(size, sizeof(*size))) {
        return fail(Error::InvalidParameter);
    }
    if (*size >= kCountSize && is_writable(report, kCountSize)) {
        report->count = 0;
    }
    const std::string cabinet = work_path(kVendorCabinetFile);
    if (!to_wide_path(cabinet)) {
        return fail(Error::PathTooLong);
    }
    if (kvl_stat_t status{}; qzks_StatFile(cabinet, status) != 0) {
        *size = 0;
        return Status::Success;
    }
    return report_members(cabinet, report, *size);
}

}  // namespace

Status qzks_GetVendorInfo(void* buffer, std::uint32_t* size) {
    return report_vendor_cabinet(static_cast<quords_vendor_info*>(buffer), size);
}

Status qzks_GetVendorInfoEx(void* buffer, std::uint32_t* size) {
    return report_vendor_cabinet(static_cast<quords_vendor_info_ex*>(buffer), size);
}

}  // namespace quords
