#include "tests/installer/small_package.h"

#include <tuple>

namespace test {
namespace {

// Can be waited for and closed, as a process that has ended can.
HANDLE finished_object() {
    return CreateEventA(nullptr, TRUE, TRUE, nullptr);
}

}  // namespace

uint32_t last_windows_error() {
    return error_words()[QUORDS_ERROR_WORD_WINDOWS];
}

SmallPackage::SmallPackage()
    : start_program_([this](const char* program, char* command, auto... rest) {
          if (!std::string_view(program).starts_with("C:\\windows\\")) {
              return CreateProcessA(program, command, rest...);
          }
          commands.push_back(command);
          *std::get<PROCESS_INFORMATION*>(std::tuple(rest...)) = {finished_object(),
                                                                  finished_object()};
          return TRUE;
      }),
      open_busy_driver_([](const char* path, auto... rest) {
          return std::string_view(path) == "\\\\.\\BUSY" ? finished_object()
                                                         : CreateFileA(path, rest...);
      }) {}

void SmallPackage::SetUp() {
    settle_services();
    start_driver("brenmoth");
    start_over();
}

void SmallPackage::start_over(const std::string& install_lines,
                              const std::string& uninstall_lines) {
    const std::string cabinet =
        cabinet_of({{"0pdc.txt", install_lines}, {"udt.txt", uninstall_lines}, {"file", "new"}});
    load_dll(write_package(container_of({{"qzk01.cab", cabinet}})));
    for (const char* key : {kInstallerKey, kInstallerKey32, kBrenmothParameters}) {
        if (key_exists(key)) {
            delete_key(key);
        }
    }
    DeleteFileA(kPlacedFile);
    commands.clear();
}

void SmallPackage::record_installation(DWORD count, const char* version) {
    set_dword(kInstallerKey, "InstCount", count);
    set_string(kInstallerKey, "Version", version);
    write_file(kPlacedFile, "old");
}

UnwritableValue::UnwritableValue(std::string name)
    : write_([name](HKEY key, const char* value, auto... rest) -> LSTATUS {
          return value == name ? ERROR_ACCESS_DENIED : RegSetValueExA(key, value, rest...);
      }) {}

}  // namespace test
