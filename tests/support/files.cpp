#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/entry_point.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// Where Wine keeps a file. Empty when it cannot say.
std::string unix_path(const std::string& path) {
    kvl::EntryPoint<char*(const wchar_t*)> wine_get_unix_file_name("wine_get_unix_file_name");
    char* const name = wine_get_unix_file_name.bind(GetModuleHandleA("kernel32.dll"))
                           ? wine_get_unix_file_name(native(path).c_str())
                           : nullptr;
    std::string text = name != nullptr ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

}  // namespace

std::string windows_path(const std::string& unix_path) {
    kvl::EntryPoint<wchar_t*(const char*)> wine_get_dos_file_name("wine_get_dos_file_name");
    wchar_t* const name = wine_get_dos_file_name.bind(GetModuleHandleA("kernel32.dll"))
                              ? wine_get_dos_file_name(unix_path.c_str())
                              : nullptr;
    std::string text = name != nullptr ? utf8(name) : "";
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

void write_file(const std::string& path, std::string_view content) {
    fs::create_directories(fs::absolute(native(path)).parent_path());
    std::ofstream file(native(path), std::ios::binary);
    EXPECT_TRUE(file << content << std::flush) << "cannot write " << path;
}

void make_folder(const std::string& path) {
    fs::create_directories(native(path));
}

std::string read_file(const std::string& path) {
    std::ostringstream content;
    content << std::ifstream(native(path), std::ios::binary).rdbuf();
    return content.str();
}

bool exists(const std::string& path) {
    return GetFileAttributesW(native(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(native(folder), missing)) {
        names.push_back(utf8(entry.path().filename()));
    }
    std::ranges::sort(names);
    return names;
}

void make_folder_link(const std::string& link, const std::string& target) {
    make_folder(target);
    const fs::path place = fs::absolute(native(link));
    fs::create_directories(place.parent_path());
    // Wine cannot make links itself, but it starts a Unix program as it would a Windows one. It
    // names only what exists in Unix terms, and the command line is wide, so that names outside
    // the ANSI code page reach the program whole.
    const std::string line = "ln -s \"" + unix_path(target) + "\" \"" +
                             unix_path(utf8(place.parent_path())) + '/' + utf8(place.filename()) +
                             '"';
    std::wstring command = native(line).wstring();
    STARTUPINFOW startup{.cb = sizeof(startup)};
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(native(windows_path("/bin/ln")).c_str(), command.data(), nullptr,
                               nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        << GetLastError();
    // A Unix process comes without handles, so only its work shows when it is done. SleepEx, unlike
    // Sleep, stays real under a virtual clock.
    constexpr DWORD kLinkAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    for (int wait = 0; wait < 2000 && GetFileAttributesW(place.c_str()) != kLinkAttributes;
         ++wait) {
        SleepEx(5, FALSE);
    }
    ASSERT_EQ(GetFileAttributesW(place.c_str()), kLinkAttributes) << line;
}

kvl::Handle lock_file(const std::string& path) {
    kvl::Handle file(CreateFileW(native(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file) << "cannot lock " << path;
    return file;
}

std::string built_file(const std::string& name) {
    std::array<wchar_t, MAX_PATH> program{};
    GetModuleFileNameW(nullptr, program.data(), MAX_PATH);
    return utf8(fs::path(program.data()).replace_filename(native(name)).make_preferred());
}

std::string temp_folder() {
    std::array<wchar_t, MAX_PATH> folder{};
    GetTempPathW(MAX_PATH, folder.data());
    return utf8(folder.data());
}

std::string setup_log() {
    return read_file("C:\\windows\\cvwdrvsetup.log");
}

namespace {

// Wine does not count a process's handles, but it hands out the lowest free ones.
template <class Counts>
int count_handles(Counts counts) {
    constexpr ULONG_PTR kHandleStep = 4;
    constexpr ULONG_PTR kLastHandle = 0x2000;
    int count = 0;
    for (ULONG_PTR value = kHandleStep; value <= kLastHandle; value += kHandleStep) {
        const auto handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        count += GetHandleInformation(handle, &flags) && counts(handle) ? 1 : 0;
    }
    return count;
}

}  // namespace

int open_handles() {
    return count_handles([](HANDLE) { return true; });
}

int open_handles_to(const std::string& path) {
    const std::wstring wanted = L"\\\\?\\" + native(path).wstring();
    return count_handles([&wanted](HANDLE handle) {
        std::array<wchar_t, MAX_PATH> name{};
        const DWORD size = GetFinalPathNameByHandleW(handle, name.data(), MAX_PATH,
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        return size > 0 && size < MAX_PATH &&
               CompareStringOrdinal(name.data(), static_cast<int>(size), wanted.c_str(),
                                    static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
    });
}

}  // namespace test
