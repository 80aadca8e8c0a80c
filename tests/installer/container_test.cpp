#include "installer/container/container.h"

#include <gmock/gmock.h>

#include <cstring>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/process_flags.h"
#include "runtime/files/files.h"
#include "tests/support/files.h"
#include "tests/support/packages.h"
#include "tests/support/virtual_clock.h"

namespace quords {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

constexpr char kFile[] = "C:\\package\\module.bin";
constexpr char kOut[] = "C:\\out";

const std::string kThreeItems = container_of({{"a", "first"}, {"b", ""}, {"c", "third"}});

Error extract(const std::string& bytes, UnpackCallback callback = nullptr,
              const void* context = nullptr, const char* image = nullptr) {
    write_file(kFile, bytes);
    make_folder(kOut);
    for (const std::string& name : names_in(kOut)) {
        kvl_crt_unlink((kOut + ("\\" + name)).c_str());
    }
    return qzks_ExtractFiles(kFile, callback, context, image, kOut);
}

void expect_refusal(Error result, const std::string& start) {
    EXPECT_EQ(result, Error::FileProcessing);
    EXPECT_EQ(last_error().code, Error::FileProcessing);
    EXPECT_EQ(last_error().source, SourceGroup::FileUnpack);
    EXPECT_THAT(last_error().message.data(), StartsWith(start));
}

std::string with_word(std::string bytes, std::size_t from_end, std::uint32_t word) {
    std::memcpy(&bytes[bytes.size() - from_end], &word, sizeof(word));
    return bytes;
}

TEST(Container, GivesItemsAndImageWhateverFollowsTheMagic) {
    std::string large(300'001, '\0');
    std::generate(large.begin(), large.end(), [n = 0]() mutable { return char(++n % 251); });
    const std::string inner = container_of({{"decoy", "x"}});
    const std::string container = container_of({{"größe.cab", large}, {"inner", inner}});
    // Around 16 KiB the magic lies across two blocks of the search.
    for (const std::size_t signature : {0, 1, 16'380, 16'381, 16'382, 16'383, 16'384, 70'000}) {
        SCOPED_TRACE(signature);
        const std::string file = "image" + container + std::string(signature, 'c');
        ASSERT_EQ(extract(file, nullptr, nullptr, "original"), Error::None);
        EXPECT_THAT(names_in(kOut), ElementsAre("größe.cab", "inner", "original"));
        EXPECT_TRUE(read_file("C:\\out\\größe.cab") == large);
        EXPECT_EQ(read_file("C:\\out\\inner"), inner);
        EXPECT_EQ(read_file("C:\\out\\original"), "image");
    }
    EXPECT_EQ(extract("image" + container_of({})), Error::None);
    EXPECT_THAT(names_in(kOut), IsEmpty());

    SetCurrentDirectoryA(kOut);
    write_file(kFile, kThreeItems);
    EXPECT_EQ(qzks_ExtractFiles(kFile, nullptr, nullptr, nullptr, nullptr), Error::None);
    EXPECT_THAT(names_in(kOut), ElementsAre("a", "b", "c"));
}

TEST(Container, CallbackDecidesFromTheLastItemToTheFirst) {
    static std::vector<std::string> events;
    const UnpackCallback answer_for_b = [](const std::string& name, std::string&, UnpackEvent event,
                                           const void* answer) {
        events.push_back(name + std::to_string(static_cast<int>(event)));
        return name == "b" ? *static_cast<const UnpackAnswer*>(answer) : UnpackAnswer::Extract;
    };
    UnpackAnswer answer = UnpackAnswer::Skip;
    EXPECT_EQ(extract(kThreeItems, answer_for_b, &answer, "image"), Error::None);
    EXPECT_THAT(events, ElementsAre("c0", "c1", "b0", "a0", "a1", "image2"));
    EXPECT_THAT(names_in(kOut), ElementsAre("a", "c", "image"));

    answer = UnpackAnswer{7};
    expect_refusal(extract(kThreeItems, answer_for_b, &answer), "CBSTATUS");
    EXPECT_THAT(names_in(kOut), ElementsAre("c"));

    const WorkFolder work;
    EXPECT_EQ(extract(kThreeItems, qzks_UnpackOneCallback, "c"), Error::None);
    EXPECT_THAT(names_in(kOut), ElementsAre("c"));
    EXPECT_EQ(extract(kThreeItems, qzks_UnpackAllCallback), Error::None);
    EXPECT_THAT(names_in(kOut), ElementsAre("a", "b", "c"));
}

TEST(Container, FindsAnItemByItsExactName) {
    write_file(kFile, kThreeItems);
    bool found = false;
    EXPECT_EQ(qzks_FindContainerItem(kFile, "a", found), Error::None);
    EXPECT_TRUE(found);
    EXPECT_EQ(qzks_FindContainerItem(kFile, "A", found), Error::None);
    EXPECT_FALSE(found);
    found = true;
    expect_refusal(qzks_FindContainerItem("C:\\absent", "a", found), "OPEN file C:\\absent");
    EXPECT_FALSE(found);
}

TEST(Container, UnsoundOneIsRefusedBeforeAnythingIsWritten) {
    process_flags.verbose_log = true;
    open_setup_log();
    const auto many = [](std::size_t count) {
        return container_of(std::vector<NamedBytes>(count, {"same", "x"}));
    };
    // What would begin before the start of the file cannot be sought.
    constexpr char kSeek[] = "kvl_crt_fseek";
    struct Case {
        std::string what;
        std::string bytes;
        const char* refusal = "PACKSIGN";
    };
    std::vector<Case> cases = {
        {"256 records", many(256)},
        {"more records than the file holds", with_word(kThreeItems, 8, 4), kSeek},
        {"a count that wraps the table's size", with_word(kThreeItems, 8, 0x40000001)},
        {"one byte more than the file holds", with_word(kThreeItems, 12, 6), kSeek},
        {"sizes whose sum wraps", with_word(kThreeItems, 12, 0xFFFFFFFF), kSeek},
        {"no room for a count", "xcvwp", kSeek},
    };
    // The unsound name comes first, so the sound item would be written before it.
    for (const std::string name : {"", ".", "..", "..\\up", "../up", "C:\\full", "a:stream", "a.",
                                   "a ", "a*", "a\tb", "NUL", "com1.txt", "con .x"}) {
        cases.push_back({"the name " + name, container_of({{name, "x"}, {"sound", "x"}})});
    }
    cases.push_back({"an unterminated name", container_of({{std::string(128, 'n'), "x"}})});
    for (const auto& [what, bytes, refusal] : cases) {
        SCOPED_TRACE(what);
        expect_refusal(extract(bytes), refusal);
        EXPECT_THAT(names_in(kOut), IsEmpty());
    }
    // The count is told as soon as it is read, before the table that it describes.
    EXPECT_THAT(setup_log(), HasSubstr("contains 4 items"));
    EXPECT_THAT(setup_log(), HasSubstr("contains 1073741825 items"));
    expect_refusal(extract(""), "ORIGEOF");
    expect_refusal(extract(std::string(40'000, 'x')), "ORIGEOF");

    EXPECT_EQ(extract(many(255)), Error::None);
    EXPECT_EQ(extract(container_of({{std::string(127, 'n'), ""}, {"console", ""}})), Error::None);
}

TEST(Container, MagicInTheModulesOwnSectionsIsNoContainer) {
    std::string module = read_file(built_file("quords_module.dll"));
    expect_refusal(extract(module), "ORIGEOF");

    // Behind padding it looks just like an empty container.
    const std::string empty = container_of({});
    module.replace(module.size() - empty.size(), empty.size(), empty);
    expect_refusal(extract(module), "ORIGEOF");
    EXPECT_EQ(extract(module + empty), Error::None);
}

TEST(Container, ReportsEachFileOperationThatFails) {
    const std::string large = container_of({{"large", std::string(10'000, 'x')}});
    {
        const REPLACED(fseek) broken{returning(-1)};
        expect_refusal(extract(large), "kvl_crt_fseek");
    }
    {
        const REPLACED(fread) broken{[](void* to, size_t size, size_t count, FILE* stream) {
            return count == 4096 ? 0 : fread(to, size, count, stream);
        }};
        expect_refusal(extract(large), "READ");
    }
    const auto extract_again = [](const std::string& folder) {
        return qzks_ExtractFiles(kFile, nullptr, nullptr, nullptr, folder.c_str());
    };
    {
        // Its attributes keep REPLACED from taking the declared type.
        const Replacement<"fwrite", size_t(const void*, size_t, size_t, FILE*)> full{
            returning(size_t{0})};
        expect_refusal(extract_again(kOut), "WRITE");
    }
    {
        const REPLACED(fclose) full_at_last{[](FILE* stream) { return fclose(stream), EOF; }};
        expect_refusal(extract_again(kOut), "WRITE");
    }
    expect_refusal(extract_again("C:\\absent\\"), "OPEN file C:\\absent\\large ");

    const std::string deep = "C:\\" + std::string(256 - 3 - 6, 'd');
    make_folder(deep);
    expect_refusal(extract_again(deep), "OPEN");
    EXPECT_THAT(names_in(deep), IsEmpty());
}

TEST(Container, ThirdDenialOfAnExtractionEndsIt) {
    std::wstring denied;  // Each of these items is denied once.
    const REPLACED(_wfopen) scanner{[&](const wchar_t* path, const wchar_t* mode) -> FILE* {
        const std::size_t entry = denied.find(std::wstring_view(path).back());
        if (entry == std::wstring::npos) {
            return _wfopen(path, mode);
        }
        denied.erase(entry, 1);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }};
    const VirtualClock clock;

    denied = L"cb";
    EXPECT_EQ(extract(kThreeItems), Error::None);
    EXPECT_THAT(clock.sleeps, ElementsAre(1000, 1000));

    denied = L"cba";
    expect_refusal(extract(kThreeItems), "OPEN file C:\\out\\a ");
    EXPECT_THAT(names_in(kOut), ElementsAre("b", "c"));
}

TEST(Container, NeedsRoomOnTheTempFoldersVolume) {
    std::string asked;
    ULONGLONG room = 9;
    const REPLACED(GetDiskFreeSpaceExA) volume{
        [&](const char* root, ULARGE_INTEGER* available, auto...) {
            asked = root;
            available->QuadPart = room;
            return TRUE;
        }};
    EXPECT_EQ(extract(kThreeItems), Error::DiskFull);
    EXPECT_EQ(last_error().code, Error::DiskFull);
    EXPECT_THAT(names_in(kOut), IsEmpty());
    room = 10;
    EXPECT_EQ(extract(kThreeItems), Error::None);

    const REPLACED(CreateFileA) any_folder_opens{
        [](const char*, auto... rest) { return CreateFileA("C:\\", rest...); }};
    const std::pair<std::string, std::string> roots[] = {
        {"D:\\tmp\\", "D:\\"},
        {"\\\\srv\\share\\tmp\\", "\\\\srv\\share\\"},
        {"\\\\srv\\share", ""},
        {"\\\\srv", ""}};
    for (const auto& [temp, root] : roots) {
        const REPLACED(GetTempPathA) folder{[&](DWORD, char* path) {
            return static_cast<DWORD>(std::strlen(std::strcpy(path, temp.c_str())));
        }};
        asked.clear();
        EXPECT_EQ(qzks_GetTempFreeSpace(), root.empty() ? 0 : 10) << temp;
        EXPECT_EQ(asked, root);
    }
}

}  // namespace
}  // namespace quords
