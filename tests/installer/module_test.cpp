// What the built DLL shows to the loader and to a setup program.

#include <gmock/gmock.h>

#include <map>
#include <set>
#include <sstream>

#include "cvwcommon/product.h"
#include "cvwcommon/text.h"
#include "cvwcommon/versions/file_version.h"
#include "cvwcommon/versions/version_strings.h"
#include "quords.h"
#include "runtime/entry_point.h"
#include "tests/support/files.h"
#include "tests/support/replace.h"

namespace quords {
namespace {

using namespace test;

// Every import that has been checked against 64-bit XP. Add one only after looking it up.
std::set<std::string> imports_that_xp_has() {
    std::istringstream text(read_file(built_file("xp_imports.txt")));
    std::set<std::string> imports;
    std::string library;
    for (std::string word; text >> word;) {
        if (word.ends_with(':')) {
            library = word;
        } else {
            imports.insert(library + word);
        }
    }
    return imports;
}

class Module : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(module, nullptr); }

    template <class T>
    const T* at(std::uint64_t address) const {
        return reinterpret_cast<const T*>(reinterpret_cast<const char*>(module) + address);
    }

    const IMAGE_NT_HEADERS& headers() const {
        return *at<IMAGE_NT_HEADERS>(DWORD(at<IMAGE_DOS_HEADER>(0)->e_lfanew));
    }

    const IMAGE_DATA_DIRECTORY& directory(int entry) const {
        return headers().OptionalHeader.DataDirectory[entry];
    }

    std::vector<std::string> imports() const {
        std::vector<std::string> names;
        for (auto* library = at<IMAGE_IMPORT_DESCRIPTOR>(
                 directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
             library->Name != 0; ++library) {
            for (auto* entry = at<ULONGLONG>(library->OriginalFirstThunk); *entry != 0; ++entry) {
                names.push_back(to_lower(at<char>(library->Name)) + ":" +
                                (IMAGE_SNAP_BY_ORDINAL(*entry)
                                     ? "an ordinal"
                                     : at<IMAGE_IMPORT_BY_NAME>(*entry)->Name));
            }
        }
        return names;
    }

    const std::string path = built_file(kModuleName);
    const HMODULE module = load_module(path);
};

TEST_F(Module, ExportsExactlyThePublicFunctions) {
    const auto* table =
        at<IMAGE_EXPORT_DIRECTORY>(directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    std::vector<std::string> names;
    for (const DWORD name : std::span(at<DWORD>(table->AddressOfNames), table->NumberOfNames)) {
        names.push_back(at<char>(name));
    }
    EXPECT_THAT(
        names,
        testing::UnorderedElementsAreArray(
            {"quords_Install", "quords_UnInstall", "quords_GetInfo", "quords_GetInfoEx",
             "quords_GetVendorInfo", "quords_GetVendorInfoEx", "quords_GetVersion",
             "quords_GetLastError", "quords_GetLastError_Ex", "quords_GetLastErrorMessage",
             "quords_GetClientProcess", "quords_KillClientProcess", "quords_GetLockingProcessList",
             "quords_GetRazSessions", "quords_SetParameter", "quords_SetUsbTimeout"}));
    EXPECT_EQ(table->NumberOfFunctions, 16U);
    EXPECT_STREQ(at<char>(table->Name), kModuleName);
}

TEST_F(Module, LoadsOnXpWithAslrAndDep) {
    const std::set<std::string> known = imports_that_xp_has();
    ASSERT_THAT(imports(), testing::Contains("kernel32.dll:CreateMutexA"));
    for (const std::string& name : imports()) {
        EXPECT_TRUE(known.contains(name)) << name << " is not in xp_imports.txt";
    }
    const IMAGE_OPTIONAL_HEADER& header = headers().OptionalHeader;
    EXPECT_LE(package_version(header.MajorSubsystemVersion, header.MinorSubsystemVersion),
              package_version(5, 2));
    EXPECT_TRUE(header.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    EXPECT_TRUE(header.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
    EXPECT_NE(directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).Size, 0U);
    EXPECT_EQ(headers().FileHeader.NumberOfSymbols, 0U);
}

TEST_F(Module, CarriesItsVersion) {
    VS_FIXEDFILEINFO info{};
    ASSERT_TRUE(Cvw_GetFixedFileVersionA(path.c_str(), info));
    // The resource's numbers and the product's text must agree; the build keeps its low 16 bits.
    const auto part = [](int place) -> std::uint64_t {
        return dotted_part(kFullVersionText, place);
    };
    EXPECT_EQ(version_64(info), part(0) << 48 | part(1) << 32 | (part(2) & 0xFFFF) << 16 | part(3));
    for (const char* name :
         {"ProductVersion", "FileVersion", "Win32DriversVersion", "WinX64DriversVersion"}) {
        std::string text;
        EXPECT_TRUE(Cvw_GetVersionStringA(path.c_str(), "040904B0", name, text));
        EXPECT_EQ(text, kVersionText) << name;
    }

    KVL_ENTRY_POINT(quords_GetVersion);
    ASSERT_TRUE(quords_GetVersion.bind(module));
    EXPECT_EQ(quords_GetVersion(), 0x0767U);
    const REPLACED(GetModuleHandleA) renamed{returning(HMODULE{})};
    EXPECT_EQ(quords_GetVersion(), 0U);
}

TEST_F(Module, ReportsTheSizeThatTheLocalHeapRefused) {
    KVL_ENTRY_POINT(quords_GetInfo);
    KVL_ENTRY_POINT(quords_GetLastErrorMessage);
    ASSERT_TRUE(kvl::bind_all(module, quords_GetInfo, quords_GetLastErrorMessage));
    SIZE_T refused = 0;
    const REPLACED(LocalAlloc) exhausted{[&](UINT, SIZE_T bytes) {
        refused = bytes;
        return nullptr;
    }};
    char message[1000];
    uint32_t size = sizeof(message);

    EXPECT_EQ(quords_GetInfo(message, &size), QUORDS_STATUS_FAILURE);
    EXPECT_EQ(quords_GetLastErrorMessage(message, &size), QUORDS_STATUS_SUCCESS);
    EXPECT_THAT(message,
                testing::StartsWith("Unable to allocate " + std::to_string(refused) + " bytes"));
}

}  // namespace
}  // namespace quords
