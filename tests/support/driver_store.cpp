#include "tests/support/driver_store.h"

#include <objbase.h>
#include <setupapi.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "runtime/unique_handle.h"
#include "tests/support/files.h"

namespace test {
namespace {

void close_inf(HINF inf) {
    SetupCloseInfFile(inf);
}
using Inf = kvl::UniqueHandle<HINF, close_inf>;

// Field 0 is the key.
std::string field(INFCONTEXT& line, DWORD index) {
    std::array<char, LINE_LEN> text{};
    SetupGetStringFieldA(&line, index, text.data(), LINE_LEN, nullptr);
    return text.data();
}

std::string version_field(const Inf& inf, const char* key, DWORD index) {
    INFCONTEXT line{};
    return SetupFindFirstLineA(inf.get(), "Version", key, &line) ? field(line, index) : "";
}

std::uint64_t packed_version(const std::string& text) {
    std::array<unsigned, 4> parts{};
    std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    std::uint64_t version = 0;
    for (const unsigned part : parts) {
        version = version << 16 | part;
    }
    return version;
}

// DriverVer's date, month/day/year, as yyyymmdd.
std::uint32_t packed_date(const std::string& text) {
    unsigned month = 0;
    unsigned day = 0;
    unsigned year = 0;
    std::sscanf(text.c_str(), "%u/%u/%u", &month, &day, &year);
    return (year * 100 + month) * 100 + day;
}

std::string guid_text(const GUID& guid) {
    std::array<wchar_t, 39> wide{};
    StringFromGUID2(guid, wide.data(), static_cast<int>(wide.size()));
    return {wide.begin(), std::find(wide.begin(), wide.end(), L'\0')};
}

GUID guid_of(const std::string& text) {
    GUID guid{};
    const std::wstring wide(text.begin(), text.end());
    return IIDFromString(wide.c_str(), &guid) == S_OK ? guid : GUID{};
}

std::string twin_of(const std::string& name, const char* extension = ".pnf") {
    return name.substr(0, name.rfind('.')) + extension;
}

std::string stored_catalog(const std::string& name) {
    const std::string path = kCatalogFolder + twin_of(name, ".cat");
    return exists(path) ? read_file(path) : "";
}

}  // namespace

std::string InfText::text() const {
    std::string inf = "[Version]\r\nSignature = \"$Windows NT$\"\r\n";
    inf += "ClassGuid = " + guid_text(setup_class) + "\r\n";
    inf += "Provider = " + provider + "\r\n";
    inf += "DriverVer = " + date + ',' + version + "\r\n";
    inf += catalog.empty() ? "" : "CatalogFile = " + catalog + "\r\n";
    inf += "[Manufacturer]\r\n" + manufacturer + " = Models,NTamd64\r\n";
    return inf + "[Models.NTamd64]\r\nA device = Install," + hardware_id + "\r\n";
}

InfText foreign_inf(const std::string& hardware_id) {
    return {.hardware_id = hardware_id,
            .version = "1.0.0.0",
            .catalog = "other.cat",
            .provider = "Other Vendor",
            .manufacturer = "Other Vendor"};
}

std::vector<Driver> drivers_of(const std::string& inf_path) {
    const Inf inf(SetupOpenInfFileA(inf_path.c_str(), nullptr, INF_STYLE_WIN4, nullptr));
    INFCONTEXT maker{};
    if (!inf || !SetupFindFirstLineA(inf.get(), "Manufacturer", nullptr, &maker)) {
        return {};
    }
    std::vector<Driver> drivers;
    const std::string models = field(maker, 1) + '.' + field(maker, 2);
    INFCONTEXT model{};
    for (BOOL more = SetupFindFirstLineA(inf.get(), models.c_str(), nullptr, &model); more;
         more = SetupFindNextLine(&model, &model)) {
        drivers.push_back({.inf_path = inf_path,
                           .hardware_id = field(model, 2),
                           .description = field(model, 0),
                           .section = field(model, 1),
                           .manufacturer = field(maker, 0),
                           .provider = version_field(inf, "Provider", 1),
                           .version = packed_version(version_field(inf, "DriverVer", 2)),
                           .date = packed_date(version_field(inf, "DriverVer", 1)),
                           .setup_class = guid_of(version_field(inf, "ClassGuid", 1))});
    }
    return drivers;
}

std::string catalog_of(const std::string& inf_path) {
    const Inf inf(SetupOpenInfFileA(inf_path.c_str(), nullptr, INF_STYLE_WIN4, nullptr));
    return inf ? version_field(inf, "CatalogFile", 1) : "";
}

std::string stage_package(const std::string& inf_text, const std::string& catalog) {
    for (const std::string& name : staged_packages()) {
        if (read_file(kInfFolder + name) == inf_text && stored_catalog(name) == catalog) {
            return name;
        }
    }
    for (int number = 0;; ++number) {
        const std::string name = "oem" + std::to_string(number) + ".inf";
        if (!exists(kInfFolder + name)) {
            write_file(kInfFolder + name, inf_text);
            write_file(kInfFolder + twin_of(name), "precompiled");
            if (!catalog.empty()) {
                write_file(kCatalogFolder + twin_of(name, ".cat"), catalog);
            }
            return name;
        }
    }
}

void unstage_package(const std::string& name) {
    DeleteFileA((kInfFolder + name).c_str());
    DeleteFileA((kInfFolder + twin_of(name)).c_str());
    DeleteFileA((kCatalogFolder + twin_of(name, ".cat")).c_str());
}

std::vector<std::string> staged_packages() {
    std::vector<std::string> names = names_in(kInfFolder);
    std::erase_if(names, [](const std::string& name) {
        return !name.starts_with("oem") || !name.ends_with(".inf");
    });
    return names;
}

}  // namespace test
