// How fast a package unpacks and installs, against what Windows needs for the bare copying.
//   package_bench FOLDER      the folder of packages that scripts/bench has made

#include <windows.h>

#include <psapi.h>
#include <setupapi.h>

#include <filesystem>
#include <string>

#include "bench/measure.h"
#include "cvwcommon/product.h"
#include "installer/container/container.h"
#include "quords.h"
#include "runtime/entry_point.h"
#include "runtime/unique_handle.h"
#include "tests/support/replace.h"

namespace {

namespace fs = std::filesystem;
using bench::require;

constexpr int kRounds = 7;
constexpr char kScratch[] = "C:\\scratch";
constexpr char kTarget[] = "C:\\windows\\bench";  // Where the packages' lines put their members.

fs::path packages;

std::string package(const char* name) {
    return (packages / name / quords::kModuleName).make_preferred().string();
}

void make_empty(const char* folder) {
    fs::remove_all(folder);
    fs::create_directory(folder);
}

double seconds_to_unpack(const std::string& file) {
    make_empty(kScratch);
    return bench::seconds_for([&] {
        require(quords::qzks_ExtractFiles(file, nullptr, nullptr, nullptr, kScratch) ==
                    quords::Error::None,
                "unpacking");
    });
}

double seconds_to_copy(const fs::path& file) {
    make_empty(kScratch);
    const fs::path copy = kScratch / file.filename();
    return bench::seconds_for(
        [&] { require(CopyFileW(file.c_str(), copy.c_str(), TRUE), "CopyFile"); });
}

double peak_mebibytes_after_unpacking(const std::string& file) {
    seconds_to_unpack(file);
    PROCESS_MEMORY_COUNTERS memory{};
    require(GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory)), "reading the peak");
    return static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20);
}

void measure_unpacking() {
    // The peak never falls, so this comes before all else.
    const double small_peak = peak_mebibytes_after_unpacking(package("item-1"));
    const double large_peak = peak_mebibytes_after_unpacking(package("item-128"));
    const double ratio = bench::best_ratio(
        kRounds, [] { return seconds_to_unpack(package("item-128")); },
        [] { return seconds_to_copy(packages / "item-128" / "item"); });
    bench::print_ratio("unpack a 128 MiB item", ratio, "the time of CopyFile",
                       bench::at_most(1.25));
    bench::print_mebibytes("its peak memory", large_peak - small_peak, "against a 1 MiB item",
                           bench::at_most(4));
}

UINT CALLBACK extract_all(void*, UINT notification, UINT_PTR parameter, UINT_PTR) {
    if (notification != SPFILENOTIFY_FILEINCABINET) {
        return NO_ERROR;
    }
    auto& member = *reinterpret_cast<FILE_IN_CABINET_INFO_W*>(parameter);
    wsprintfW(member.FullTargetName, L"%S\\%s", kTarget, member.NameInCabinet);
    return FILEOP_DOIT;
}

template <class Work>
double seconds_to_fill_target(std::ptrdiff_t members, Work work) {
    make_empty(kTarget);
    const double seconds = bench::seconds_for(work);
    require(std::distance(fs::directory_iterator(kTarget), {}) >= members,
            "extracting each member");
    return seconds;
}

double install_ratio(const char* name, std::ptrdiff_t members) {
    seconds_to_unpack(package(name));
    const fs::path cabinet = fs::path(kScratch) / quords::kCabinetFile;
    const kvl::Module module(test::load_module(package(name)));
    KVL_ENTRY_POINT(quords_Install);
    require(quords_Install.bind(module.get()), "loading the package");

    const auto install = [&] { require(quords_Install(0) == QUORDS_STATUS_SUCCESS, "installing"); };
    const auto extract = [&] {
        require(SetupIterateCabinetW(cabinet.c_str(), 0, extract_all, nullptr), "extracting");
    };
    return bench::best_ratio(
        kRounds,
        [&] {
            // Each round is a first install.
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Corvane Works");
            return seconds_to_fill_target(members, install);
        },
        [&] { return seconds_to_fill_target(members, extract); });
}

void measure_installing() {
    const REPLACED(Sleep) no_waits{[](DWORD) {}};
    const REPLACED(CreateProcessA) no_netsh{test::failing(FALSE, ERROR_FILE_NOT_FOUND)};
    const char* const bare = "the time of a bare extraction";
    bench::print_ratio("install 64 MiB in 50 members", install_ratio("members-50", 50), bare,
                       bench::at_most(1.5));
    const double few = install_ratio("members-500", 500);
    const double many = install_ratio("members-4000", 4000);
    bench::print_ratio("install 500 small members", few, bare, bench::at_most(1.5));
    bench::print_ratio("install 4000 small members", many, bare, bench::at_most(1.3));
    bench::print_ratio("the ratio for 4000", many / few, "that for 500", bench::at_most(1.2));
}

}  // namespace

int main(int argc, char** argv) {
    require(argc == 2, "usage: package_bench FOLDER");
    test::detail::route_imports(GetModuleHandleA(nullptr));
    packages = fs::absolute(argv[1]);
    measure_unpacking();
    measure_installing();
    return bench::exit_status();
}
