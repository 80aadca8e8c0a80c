#include "tests/e2e/fixture.h"

#include <cstdio>

namespace test {

void EndToEnd::SetUp() {
    // Windows has this folder, and Wine does not.
    make_folder("C:\\windows\\system32\\setup");
    settle_services();
    load_dll(built_package("sample"));
}

void EndToEnd::TearDown() {
    unload_dll();
    if (HasFailure()) {
        std::printf("The setup log:\n%s", setup_log().c_str());
    }
}

void expect_services(DWORD state) {
    settle_stand_ins();
    for (const char* name : kServices) {
        EXPECT_EQ(service_state(name), state) << name;
    }
}

void expect_files_of(const std::string& payload_folder) {
    for (const char* name : kBinaries) {
        const std::string shipped = read_file(payload_folder + name);
        ASSERT_FALSE(shipped.empty()) << name;
        EXPECT_TRUE(read_file(installed_file(name)) == shipped) << name;
    }
}

std::optional<DWORD> install_count() {
    return get_dword(kInstallerKey, "InstCount");
}

std::string installed_file(const std::string& name) {
    const char* folder =
        name.ends_with(".sys") ? "C:\\windows\\system32\\drivers" : kLicenceManagerFolder;
    return folder + ("\\" + name);
}

}  // namespace test
