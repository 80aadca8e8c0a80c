// How fast a package unpacks and installs, against what Windows needs for the bare copying.
//   package_bench FOLDER      the folder of packages that scripts/bench has made

#include <windows.h>

#include <psapi.h>
#include <setupapi.h>

#include <filesystem>
#include <set>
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

constexpr int kPairs = 9;
constexpr int kShortPairs = 31;  // For the installs that take a tenth of a second.
constexpr int kLongPairs = 5;    // For those that take seconds.
constexpr char kScratch[] = "C:\\scratch";
// Where the packages' lines put their members: into this folder, or into one of the numbered
// folders in it.
const fs::path kTarget = "C:\\windows\\bench";

fs::path packages;

std::string package(const std::string& name) {
    return (packages / name / quords::kModuleName).make_preferred().string();
}

void make_empty(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directory(folder);
}

// Puts the files that a timed step wrote onto the disk, outside its time. Otherwise the disk would
// still be busy with a large file when the next step is timed: the step after an unpack or copy of
// 128 MiB took up to twice its time, more or less often from run to run.
void write_out(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const kvl::Handle file(CreateFileW(entry.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
        require(file && FlushFileBuffers(file.get()), "writing the files out");
    }
}

// Has the file system write what it still owes the disk for the removal of the last files, so that
// it does not do so in the middle of the next timing. Writing out one changed file does it.
void settle_disk() {
    const fs::path marker = fs::path(kScratch) / "settled";
    const kvl::Handle file(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    require(
        file && WriteFile(file.get(), "x", 1, &written, nullptr) && FlushFileBuffers(file.get()),
        "settling the disk");
}

double peak_mebibytes() {
    PROCESS_MEMORY_COUNTERS memory{};
    require(GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory)), "reading the peak");
    return static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20);
}

double seconds_to_unpack(const std::string& file) {
    make_empty(kScratch);
    const double seconds = bench::seconds_for([&] {
        require(quords::qzks_ExtractFiles(file, nullptr, nullptr, nullptr, kScratch) ==
                    quords::Error::None,
                "unpacking");
    });
    write_out(kScratch);
    return seconds;
}

// The copy may replace a file, as the unpack does. Both cost the same on Windows, but ext4, where
// the bench runs, writes out a file that was opened so as it closes, which on its own took a
// 128 MiB unpack from 0.9 to 1.6 times a copy that makes a new file.
double seconds_to_copy(const fs::path& file) {
    make_empty(kScratch);
    const fs::path copy = kScratch / file.filename();
    const double seconds = bench::seconds_for(
        [&] { require(CopyFileW(file.c_str(), copy.c_str(), FALSE), "CopyFile"); });
    write_out(kScratch);
    return seconds;
}

void measure_unpacking() {
    // The peak never falls, so this comes before all else.
    seconds_to_unpack(package("item-1"));
    const double small_peak = peak_mebibytes();
    seconds_to_unpack(package("item-128"));
    const double large_peak = peak_mebibytes();
    const bench::Figure ratio = bench::paired_ratio(
        kPairs, [] { return seconds_to_unpack(package("item-128")); },
        [] { return seconds_to_copy(packages / "item-128" / "item"); });
    bench::print_ratio("unpack a 128 MiB item", ratio, "the time of CopyFile",
                       bench::at_most(1.25));
    bench::print_mebibytes("its peak memory", large_peak - small_peak, "against a 1 MiB item",
                           bench::at_most(4));
}

// A package of scripts/bench: its members, and how many folders its lines spread them over.
struct Package {
    std::string name;
    int folders = 0;  // 0 puts every member into the target folder itself.

    [[nodiscard]] std::vector<std::string> members() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(packages / name / "payload")) {
            if (entry.path().filename().string().starts_with("file")) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
};

// The folder where the lines of scripts/bench put member "fileNNNN": the NNNN-th folder, counted
// round, when there are several. Other members go to the target folder itself.
fs::path folder_of(const std::wstring& member, int folders) {
    if (folders == 0 || !member.starts_with(L"file")) {
        return kTarget;
    }
    return kTarget / std::to_wstring(std::stoi(member.substr(4)) % folders);
}

struct Extraction {
    int folders;
    std::set<fs::path> created;
};

// Puts each member where its line does, creating each folder once.
UINT CALLBACK extract_all(void* context, UINT notification, UINT_PTR parameter, UINT_PTR) {
    if (notification != SPFILENOTIFY_FILEINCABINET) {
        return NO_ERROR;
    }
    auto& extraction = *static_cast<Extraction*>(context);
    auto& member = *reinterpret_cast<FILE_IN_CABINET_INFO_W*>(parameter);
    const fs::path folder = folder_of(member.NameInCabinet, extraction.folders);
    if (extraction.created.insert(folder).second) {
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    wsprintfW(member.FullTargetName, L"%s\\%s", folder.c_str(), member.NameInCabinet);
    return FILEOP_DOIT;
}

std::ptrdiff_t files_in_target() {
    std::ptrdiff_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kTarget)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    return files;
}

// The target folder before each install, and after it.
struct Target {
    virtual ~Target() = default;
    virtual void prepare() { make_empty(kTarget); }
    virtual void check(std::ptrdiff_t members) {
        require(files_in_target() >= members, "extracting each member");
    }
};

// A folder that already holds 10000 files, every tenth read-only, with names other than the
// members'. Each install and extraction puts the members beside them, and they go again after it.
struct Crowded : Target {
    static constexpr int kFiles = 10000;

    explicit Crowded(const Package& package) : members(package.members()) {
        make_empty(kTarget);
        for (int number = 0; number < kFiles; ++number) {
            const fs::path file = kTarget / ("held" + std::to_string(number) + ".dat");
            const kvl::Handle made(CreateFileW(
                file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                number % 10 == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL, nullptr));
            require(static_cast<bool>(made), "filling the folder");
        }
    }
    void prepare() override {}
    void check(std::ptrdiff_t count) override {
        require(files_in_target() >= kFiles + count, "extracting each member");
        for (const std::string& member : members) {
            require(DeleteFileA((kTarget / member).string().c_str()), "removing a member");
        }
        // The bare extraction puts the lines there too.
        for (const char* lines : {quords::kInstallLinesFile, quords::kUninstallLinesFile}) {
            DeleteFileA((kTarget / lines).string().c_str());
        }
    }

    std::vector<std::string> members;
};

template <class Work>
double seconds_to_fill(Target& target, std::ptrdiff_t members, Work work) {
    target.prepare();
    settle_disk();
    const double seconds = bench::seconds_for(work);
    target.check(members);
    return seconds;
}

class Install {
public:
    explicit Install(const Package& package)
        : package_(package),
          members_(static_cast<std::ptrdiff_t>(package.members().size())),
          module_(test::load_module(::package(package.name))) {
        seconds_to_unpack(::package(package.name));
        require(quords_Install.bind(module_.get()), "loading the package");
    }

    // Each is a first install.
    double seconds(Target& target) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Corvane Works");
        return seconds_to_fill(target, members_, [&] {
            require(quords_Install(0) == QUORDS_STATUS_SUCCESS, "installing");
        });
    }

    double seconds_bare(Target& target) {
        const fs::path cabinet = fs::path(kScratch) / quords::kCabinetFile;
        return seconds_to_fill(target, members_, [&] {
            Extraction extraction{package_.folders, {}};
            require(SetupIterateCabinetW(cabinet.c_str(), 0, extract_all, &extraction),
                    "extracting");
        });
    }

    bench::Figure ratio(int pairs, Target& target) {
        return bench::paired_ratio(
            pairs, [&] { return seconds(target); }, [&] { return seconds_bare(target); });
    }

private:
    Package package_;
    std::ptrdiff_t members_;
    kvl::Module module_;
    KVL_ENTRY_POINT(quords_Install);
};

bench::Figure install_ratio(const Package& package, int pairs = kPairs) {
    Target empty;
    return Install(package).ratio(pairs, empty);
}

void measure_installing() {
    const REPLACED(Sleep) no_waits{[](DWORD) {}};
    const REPLACED(CreateProcessA) no_netsh{test::failing(FALSE, ERROR_FILE_NOT_FOUND)};
    {
        // The peak never falls, so the smaller install comes first.
        Target empty;
        Install({"members-500"}).seconds(empty);
        const double few = peak_mebibytes();
        Install({"members-20000-in-200", 200}).seconds(empty);
        bench::print_mebibytes("peak memory of 20000 members", peak_mebibytes() - few,
                               "against 500 members", bench::at_most(20));
    }
    const char* const bare = "the time of a bare extraction";
    bench::print_ratio("install 64 MiB in 50 members", install_ratio({"members-50"}), bare,
                       bench::at_most(1.5));
    // Each member costs six lines in the log, each appended to the file as its step takes it, so
    // that no line is lost with a killed process and other processes may append too: under Wine
    // such a write costs 2.3 us, three times a write at the file's position, and with their
    // formatting the six come to about 21 us, 8 to 9% of the member's bare extraction where
    // folders are small. The steps that each install takes once add about 20 ms, half of them
    // the connections to the service manager that its context check and its Brenmoth parameter
    // each make for their own.
    const bench::Figure few = install_ratio({"members-500"}, kShortPairs);
    bench::print_ratio("install 500 small members", few, bare, bench::at_most(1.35));
    const bench::Figure many = install_ratio({"members-4000"}, kLongPairs);
    bench::print_ratio("install 4000 small members", many, bare, bench::at_most(1.3));
    bench::print_ratio("the ratio for 4000", bench::quotient(many, few), "that for 500",
                       bench::at_most(1.2));
    bench::print_ratio("install 4000 into 400 folders", install_ratio({"members-4000-in-400", 400}),
                       bare, bench::at_most(1.25));
    const Package beside{"members-1000"};
    Crowded crowded(beside);
    bench::print_ratio("install 1000 beside 10000 files",
                       Install(beside).ratio(kLongPairs, crowded), bare, bench::at_most(1.1));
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
