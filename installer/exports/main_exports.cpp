// The exports that install, uninstall and describe the package.

#include <windows.h>

#include "cvwcommon/product.h"
#include "cvwcommon/text.h"
#include "cvwcommon/this_module.h"
#include "cvwcommon/versions/version_strings.h"
#include "installer/dispatcher.h"
#include "installer/engines/brenmoth_parameters.h"
#include "installer/export_guard.h"
#include "installer/update.h"
#include "quords.h"

namespace quords {
namespace {

std::uint32_t report(Action action, ReportArguments arguments) {
    return run_export(
        [&] { return qzks_Dispatch(reinterpret_cast<std::uintptr_t>(&arguments), action); });
}

std::uint32_t own_version_word() {
    const HMODULE module = GetModuleHandleA(kModuleName);
    const std::string path = module != nullptr ? module_file_name(module) : std::string();
    std::string text;
    if (path.empty() || !Cvw_GetProductVersionString(path.c_str(), text)) {
        return 0;
    }
    const std::size_t dot = text.rfind('.');
    if (dot == std::string::npos) {
        return 0;
    }
    const auto major = static_cast<std::uint8_t>(leading_number(text.substr(0, dot)));
    const auto minor = static_cast<std::uint8_t>(leading_number(text.substr(dot + 1)));
    return MAKEWORD(minor, major);
}

}  // namespace
}  // namespace quords

using namespace quords;

uint32_t quords_Install(uint32_t flags) {
    return run_clearing_export([&] { return install_or_update(flags); });
}

uint32_t quords_UnInstall(uint32_t flags) {
    return run_clearing_export([&] { return qzks_Dispatch(flags, Action::Uninstall); });
}

uint32_t quords_SetParameter(uint32_t value) {
    return run_clearing_export([&] { return set_brenmoth_parameter(value); });
}

uint32_t quords_GetVersion(void) {
    std::uint32_t version = 0;
    best_effort([&] { version = own_version_word(); });
    return version;
}

uint32_t quords_GetInfo(void* buffer, uint32_t* size) {
    return report(Action::GetInfo, {buffer, size});
}

uint32_t quords_GetInfoEx(void* buffer, uint32_t* size) {
    return report(Action::GetInfoEx, {buffer, size});
}

uint32_t quords_GetVendorInfo(void* buffer, uint32_t* size) {
    return report(Action::GetVendorInfo, {buffer, size});
}

uint32_t quords_GetVendorInfoEx(void* buffer, uint32_t* size) {
    return report(Action::GetVendorInfoEx, {buffer, size});
}
