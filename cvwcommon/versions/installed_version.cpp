#include "cvwcommon/versions/installed_version.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/versions/file_version.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

// The drivers of this version left the field empty.
constexpr std::uint16_t kUnmarkedVxdVersion = version_word(1, 30);

struct LeHeaderStart {
    WORD magic;
    BYTE unused[10];
    WORD version_low;
    WORD version_high;
};
static_assert(offsetof(LeHeaderStart, version_low) == 12 && sizeof(LeHeaderStart) == 16);

template <class Record>
bool read_at(std::FILE* file, long position, Record& record) {
    return std::fseek(file, position, SEEK_SET) == 0 &&
           std::fread(&record, sizeof(record), 1, file) == 1;
}

std::uint16_t vxd_version(const LeHeaderStart& header) {
    if (header.version_high == 1) {
        return version_word(1, decimal_minor(header.version_low));
    }
    if (header.version_high == 0 && header.version_low == 0) {
        return kUnmarkedVxdVersion;
    }
    return version_word(header.version_high, header.version_low);
}

}  // namespace

Status Cvw_GetVxdVersion(const std::string& path, std::uint16_t& version) {
    version = 0;
    const kvl::Stream file(std::fopen(path.c_str(), "rb"));
    IMAGE_DOS_HEADER dos{};
    LeHeaderStart header{};
    if (!file || !read_at(file.get(), 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !read_at(file.get(), dos.e_lfanew, header) || header.magic != IMAGE_VXD_SIGNATURE) {
        return Status::Failure;
    }
    version = vxd_version(header);
    return Status::Success;
}

std::uint16_t qzks_GetInstalledFileVersion(const std::string& path) {
    if (path.ends_with(".vxd")) {
        std::uint16_t version = 0;
        if (Cvw_GetVxdVersion(path, version) != Status::Success) {
            qzks_SetLastError(Error::PathTooLong);
        }
        return version;
    }
    VS_FIXEDFILEINFO info;
    return Cvw_GetFixedFileVersionA(path.c_str(), info) ? version_word(info) : 0;
}

}  // namespace quords
