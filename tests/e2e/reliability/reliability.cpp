#include "tests/e2e/reliability/reliability.h"

#include <cstdio>
#include <cstdlib>

namespace test {
namespace {

constexpr int kSampleSize = 4;

}  // namespace

void Reliability::expect_installed() {
    expect_services(SERVICE_RUNNING);
    expect_files_of(payload_file(""));
    EXPECT_EQ(get_string(kInstallerKey, "Version"), kFullVersionText);
    EXPECT_GE(install_count(), 1U);
}

void Reliability::expect_removed() {
    expect_services(kNoService);
    for (const char* name : kBinaries) {
        EXPECT_FALSE(exists(installed_file(name))) << name;
    }
    EXPECT_FALSE(key_exists(kInstallerKey));
}

void Reliability::expect_named_what_stayed(const std::string& message) {
    settle_stand_ins();
    for (const std::string name : kServices) {
        if (service_state(name) != kNoService) {
            EXPECT_THAT(message, testing::HasSubstr("service " + name));
        }
    }
    for (const std::string name : kBinaries) {
        if (exists(installed_file(name))) {
            EXPECT_THAT(message, testing::HasSubstr(name));
        }
    }
    for (const std::string key : kRecordKeys) {
        if (key_exists(key)) {
            EXPECT_THAT(message, testing::HasSubstr(key + "\n"));
        }
    }
}

void Reliability::expect_nothing_held() {
    EXPECT_FALSE(kvl::Handle(OpenMutexA(SYNCHRONIZE, FALSE, "quordinstmutex_dll_x64")));
    // The second is where the work folder goes when the temp folder does not open. Work folders
    // are named "qz" and a number.
    for (const std::string& parent : {temp_folder(), std::string("C:\\windows")}) {
        EXPECT_THAT(names_in(parent), testing::Not(testing::Contains(testing::StartsWith("qz"))));
    }
}

std::vector<int> calls_to_try(int calls) {
    int step = std::max(calls / kSampleSize, 1);
    int first = step / 2 + 1;
    if (const char* wish = std::getenv("FAULT_SWEEP")) {
        first = 1;
        std::sscanf(wish, "%d,%d", &step, &first);
    }
    std::vector<int> chosen;
    for (int call = first; call <= calls; call += std::max(step, 1)) {
        chosen.push_back(call);
    }
    return chosen;
}

}  // namespace test
