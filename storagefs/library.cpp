#include "storagefs/library.h"

#include "cvwcommon/product.h"
#include "drivers/vantry/vantry_device.h"

namespace {

constexpr std::uint32_t kMajorVersion = 1;
constexpr std::uint32_t kMinorVersion = 8;

std::uint32_t setting = 2;

void report(std::uint32_t* target, std::uint32_t value) {
    if (target != nullptr) {
        *target = value;
    }
}

}  // namespace

void vantry_get_version(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build) {
    report(major, kMajorVersion);
    report(minor, kMinorVersion);
    report(build, quords::kBuildNumber);
}

vfs_status vantry_ping_driver() {
    return static_cast<vfs_status>(
        quords::Cvw_VantryGetVersion(nullptr, nullptr, nullptr, nullptr, nullptr));
}

std::uint32_t vantry_get_setting() {
    return setting;
}

void vantry_set_setting(std::uint32_t value) {
    setting = value;
}

const char* vantry_get_description() {
    return "";
}

void vantry_reserved_0() {}

vfs_status vantry_reserved_1() {
    return storagefs::kOk;
}

vfs_status vantry_reserved_2() {
    return storagefs::kOk;
}

vfs_status vantry_reserved_3() {
    return storagefs::kOk;
}

vfs_status vantry_reserved_4() {
    return storagefs::kOk;
}

vfs_status vantry_reserved_5() {
    return storagefs::kOk;
}
