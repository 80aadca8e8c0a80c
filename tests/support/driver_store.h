#pragma once

// Windows' store of driver packages: real oemN.inf files, with their .pnf twins, in the INF folder.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test {

constexpr char kInfFolder[] = "C:\\windows\\inf\\";
constexpr char kKeyHardwareId[] = "USB\\Vid_0529&Pid_0001";

constexpr GUID kUsbClass{
    0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// What differs between the INFs that tests need. As it stands it is our USB key's package.
struct InfText {
    [[nodiscard]] std::string text() const;

    std::string hardware_id = kKeyHardwareId;
    std::string version = "4.26.0.0";
    std::string date = "01/01/2020";     // As DriverVer has it: month, day and year.
    std::string catalog = "cvwusb.cat";  // Empty leaves the line out.
    std::string provider = "Corvane Works";
    std::string manufacturer = "Corvane Works";
    GUID setup_class = kUsbClass;
};

// Another vendor's package for this id.
InfText foreign_inf(const std::string& hardware_id);

// One model line of an INF.
struct Driver {
    std::string inf_path;
    std::string hardware_id;
    std::string description;
    std::string section;
    std::string manufacturer;
    std::string provider;
    std::uint64_t version = 0;
    std::uint32_t date = 0;  // As a number that grows with it: yyyymmdd.
    GUID setup_class{};      // GUID_NULL when the INF names none.
};

std::vector<Driver> drivers_of(const std::string& inf_path);

// The file that the INF's CatalogFile= names; empty when it names none.
std::string catalog_of(const std::string& inf_path);

// Where the store keeps each package's catalogue, under the package's name with ".cat".
constexpr char kCatalogFolder[] =
    "C:\\windows\\system32\\CatRoot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}\\";

// Gives the package's name in the store. A package is its INF together with its catalogue, empty
// for none: one that is there already keeps its name, and the same INF with another catalogue is
// another package.
std::string stage_package(const std::string& inf_text, const std::string& catalog = "");
void unstage_package(const std::string& name);

// The names of the INFs in the store, sorted.
std::vector<std::string> staged_packages();

}  // namespace test
