#include "runtime/net/host_names.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "runtime/text/characters.h"
#include "runtime/text/text.h"

namespace {

constexpr int kTextSize = 1024;

bool read_host_name(char (&name)[kTextSize]) {
    wchar_t wide[kTextSize];
    DWORD length = kTextSize;
    return GetComputerNameExW(ComputerNamePhysicalDnsHostname, wide, &length) &&
           WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, kTextSize, nullptr, nullptr) != 0;
}

// Only a Windows that says so is taken for one of the 9x family.
bool is_nt_platform() {
    OSVERSIONINFOA version{.dwOSVersionInfoSize = sizeof(version)};
    return !GetVersionExA(&version) || version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool is_separator(char c) {
    return c == ',' || kvl::has_class(c, kvl::kWhiteSpace);
}

// Takes the next pattern off the list. Empty when there is none left.
std::string_view take_pattern(std::string_view& list) {
    const auto* first = std::find_if_not(list.begin(), list.end(), is_separator);
    const auto* last = std::find_if(first, list.end(), is_separator);
    list = {last, list.end()};
    return {first, last};
}

bool matches(std::string_view host, std::string_view pattern) {
    const size_t star = pattern.find('*');
    if (star == std::string_view::npos) {
        return host == pattern;
    }
    return host.size() > star && host.starts_with(pattern.substr(0, star));
}

}  // namespace

const char* kvl_net_local_hostname() {
    static char name[kTextSize];
    if (name[0] == '\0' &&
        (!read_host_name(name) || kvl_crt_strcmp(name, kvl::kLoopbackHostName) == 0)) {
        name[0] = '\0';
    }
    return name;
}

const char* kvl_net_hosts_file_path() {
    static char path[kTextSize];
    const char* tail = is_nt_platform() ? R"(\system32\drivers\etc\hosts)" : R"(\hosts)";
    const UINT length = GetWindowsDirectoryA(path, kTextSize);
    if (length == 0 || length + kvl_crt_strlen(tail) >= kTextSize) {
        path[0] = '\0';
        return path;
    }
    return kvl_crt_strcat(path, tail);
}

bool kvl_net_host_in_list(const char* host, const char* list) {
    std::string_view rest = list;
    for (auto pattern = take_pattern(rest); !pattern.empty(); pattern = take_pattern(rest)) {
        const bool excludes = pattern.starts_with('!');
        if (matches(host, pattern.substr(excludes ? 1 : 0))) {
            return !excludes;
        }
    }
    return false;
}
