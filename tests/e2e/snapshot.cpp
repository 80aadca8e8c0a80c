#include "tests/e2e/snapshot.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "runtime/unique_handle.h"
#include "tests/support/stand_ins.h"

namespace test {
namespace {

constexpr char kServicesKey[] = "System\\CurrentControlSet\\Services";

constexpr std::array kLeftOut{
    // The log, which stays, and the tests' own things.
    "C:\\windows\\cvwdrvsetup.log",
    "C:\\packages",
    "Software\\QuorStandIn",
    // The service manager's count of the processes that it has started.
    "System\\CurrentControlSet\\Control\\ServiceCurrent",
    // Windows' own large tables, which would take most of the time.
    "Software\\Classes",
    "Software\\Wow6432Node\\Classes",
    "Software\\Microsoft\\Cryptography",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Telephony",
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
    "System\\CurrentControlSet\\Control\\Nls",
};

bool is_left_out(const std::string& path) {
    return std::ranges::any_of(kLeftOut,
                               [&](const char* name) { return _stricmp(name, path.c_str()) == 0; });
}

kvl::RegKey open_key(const std::string& path) {
    kvl::RegKey key;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put());
    return key;
}

std::vector<std::string> subkeys_of(HKEY key) {
    std::vector<std::string> names;
    std::array<char, 256> name{};
    for (DWORD i = 0; RegEnumKeyA(key, i, name.data(), name.size()) == ERROR_SUCCESS; ++i) {
        names.emplace_back(name.data());
    }
    return names;
}

// Each value's type and data by its name.
std::map<std::string, std::string> values_of(HKEY key) {
    std::map<std::string, std::string> values;
    static std::array<char, 16384> name;
    static std::array<BYTE, 65536> data;
    for (DWORD i = 0;; ++i) {
        DWORD name_size = name.size();
        DWORD size = data.size();
        DWORD type = 0;
        if (RegEnumValueA(key, i, name.data(), &name_size, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS) {
            return values;
        }
        values[name.data()] = std::to_string(type) + ":" + std::string(&data[0], &data[size]);
    }
}

std::string state_of(const WIN32_FIND_DATAA& file) {
    return std::to_string(file.nFileSizeLow) + " " + std::to_string(file.dwFileAttributes) + " " +
           std::to_string(file.ftLastWriteTime.dwLowDateTime);
}

}  // namespace

Snapshot::Snapshot() {
    add_folder("C:");
    add_key("Software");
    add_key("System");
    add_services();
}

std::vector<std::string> Snapshot::changes() const {
    std::vector<std::string> changes;
    const Snapshot now;
    for (const auto& [name, state] : now.states_) {
        if (const auto before = states_.find(name); before == states_.end()) {
            changes.push_back("+ " + name);
        } else if (before->second != state) {
            changes.push_back("~ " + name);
        }
    }
    for (const auto& [name, state] : states_) {
        if (!now.states_.contains(name)) {
            changes.push_back("- " + name);
        }
    }
    std::ranges::sort(changes);
    return changes;
}

void Snapshot::add(std::string name, std::string state) {
    CharLowerA(name.data());
    states_[name] = std::move(state);
}

void Snapshot::add_folder(const std::string& path) {
    WIN32_FIND_DATAA found{};
    const kvl::Search search(FindFirstFileA((path + "\\*").c_str(), &found));
    for (bool more = !!search; more; more = FindNextFileA(search.get(), &found)) {
        const std::string_view name = found.cFileName;
        const std::string entry = path + "\\" + found.cFileName;
        if (name == "." || name == ".." || is_left_out(entry)) {
            continue;
        }
        const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        add(entry, is_folder ? "folder" : state_of(found));
        if (is_folder) {
            add_folder(entry);
        }
    }
}

void Snapshot::add_key(const std::string& path) {
    if (is_left_out(path)) {
        return;
    }
    const kvl::RegKey key = open_key(path);
    add("hklm\\" + path, "key");
    for (const auto& [name, value] : values_of(key.get())) {
        add("hklm\\" + path + ":" + name, value);
    }
    for (const std::string& name : subkeys_of(key.get())) {
        add_key(path + "\\" + name);
    }
}

void Snapshot::add_services() {
    for (const std::string& name : subkeys_of(open_key(kServicesKey).get())) {
        add("service:" + name, std::to_string(service_state(name)));
    }
}

}  // namespace test
