#include "cvwcommon/this_module.h"

#include <array>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/product.h"

namespace quords {
namespace {

std::string utf8_module_file_name(HMODULE module) {
    std::array<wchar_t, kPathSize> path{};
    const DWORD length = GetModuleFileNameW(module, path.data(), kPathSize);
    return length < kPathSize ? wide_to_utf8(path.data()).value_or("") : "";
}

}  // namespace

Error qzks_GetModulePath(std::string& path) {
    HMODULE module = this_module != nullptr ? this_module : GetModuleHandleA(kModuleName);
    if (module == nullptr) {
        qzks_SetLastError(Error::LoadLibraryFailed, kModuleName);
        return Error::LoadLibraryFailed;
    }
    path = uses_wide_strings() ? utf8_module_file_name(module) : module_file_name(module);
    if (path.empty()) {
        qzks_SetLastError(Error::PathTooLong);
        return Error::PathTooLong;
    }
    return Error::None;
}

std::string module_file_name(HMODULE module) {
    PathBuffer path{};
    const DWORD length = GetModuleFileNameA(module, path.data(), kPathSize);
    return {path.data(), length < kPathSize ? length : 0};
}

}  // namespace quords
