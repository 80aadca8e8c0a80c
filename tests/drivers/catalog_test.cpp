#include "drivers/pnp/catalog.h"

#include "tests/drivers/pnp_machine.h"

namespace quords {
namespace {

using namespace test;

enum class Call { None, Acquire, Add, ReleaseCatalog, ReleaseContext };

// The system's catalogue database, in which one call may fail.
struct CatalogDatabase {
    Call failing_call = Call::None;
    std::vector<std::wstring> added;
    int open_handles = 0;

    REPLACED(CryptCATAdminAcquireContext) acquire{
        [this](HCATADMIN* context, const GUID* subsystem, DWORD) {
            EXPECT_EQ(subsystem->Data1, 0xF750E6C3);
            *context = open(Call::Acquire);
            return *context != nullptr;
        }};
    REPLACED(CryptCATAdminAddCatalog) add{[this](HCATADMIN, wchar_t* path, wchar_t*, DWORD) {
        added.emplace_back(path);
        return open(Call::Add);
    }};
    REPLACED(CryptCATAdminReleaseCatalogContext) release_catalog{
        [this](auto...) { return close(Call::ReleaseCatalog); }};
    REPLACED(CryptCATAdminReleaseContext) release_context{
        [this](auto...) { return close(Call::ReleaseContext); }};

    HANDLE open(Call call) {
        open_handles += call != failing_call;
        return call != failing_call ? this : nullptr;
    }

    bool close(Call call) {
        --open_handles;
        return call != failing_call;
    }
};

const InstallLine kLine{.target_name = "brenmoth.cat"};

TEST(Catalog, OnlyWindows10MayDeclineAndNoHandleStaysOpen) {
    const struct {
        WindowsVersion windows;
        Call failing_call;
        bool succeeds;
    } cases[] = {
        {kWindows7, Call::None, true},
        {kWindows8, Call::Acquire, false},
        {kWindows8, Call::Add, false},
        {kWindows10, Call::Acquire, true},
        {kServer2016, Call::Add, true},
        {kWindows10, Call::ReleaseCatalog, false},
        {kWindows10, Call::ReleaseContext, false},
    };
    for (const auto& [windows, failing_call, succeeds] : cases) {
        SCOPED_TRACE(testing::Message() << windows.major << ' ' << static_cast<int>(failing_call));
        const PnpMachine machine(windows);
        CatalogDatabase database{failing_call};

        EXPECT_EQ(qzks_InstallCatalog(kLine) == Status::Success, succeeds);

        EXPECT_EQ(database.open_handles, 0);
        EXPECT_EQ(database.added.empty(), failing_call == Call::Acquire);
        if (succeeds) {
            EXPECT_EQ(last_error().code, Error::None);
        } else {
            expect_error(Error::Catalog, "Failed to install brenmoth.cat signature");
        }
    }
}

TEST(Catalog, IsAddedByItsWholePathOrNotAtAll) {
    const PnpMachine machine;
    CatalogDatabase database;
    {
        const Missing library("wintrust.dll");
        EXPECT_EQ(qzks_InstallCatalog(kLine), Status::Failure);
        expect_error(Error::LoadLibraryFailed, "wintrust.dll");
    }
    {
        const Missing function("CryptCATAdminReleaseCatalogContext");
        EXPECT_EQ(qzks_InstallCatalog(kLine), Status::Failure);
        expect_error(Error::MissingFunction, "ReleaseCatalogContext not part of the wintrust.dll");
    }
    EXPECT_EQ(qzks_InstallCatalog({.target_name = std::string(230, 'x')}), Status::Failure);
    expect_error(Error::Catalog, "xxx signature");

    // The euro sign of code page 1252 has another number in UTF-16.
    EXPECT_EQ(qzks_InstallCatalog({.target_name = "\x80.cat"}), Status::Success);
    EXPECT_THAT(database.added,
                testing::ElementsAre(L"C:\\windows\\system32\\setup\\corvane\\quorzk\\\u20AC.cat"));
}

}  // namespace
}  // namespace quords
