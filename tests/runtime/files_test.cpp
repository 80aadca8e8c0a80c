#include "runtime/files/files.h"

#include <gmock/gmock.h>

#include <map>
#include <optional>
#include <string>

#include "runtime/files/descriptors.h"
#include "runtime/files/wide_path.h"
#include "tests/support/files.h"
#include "tests/support/replace.h"

namespace {

using namespace kvl;

constexpr std::uint64_t kFiveGiB = 5ULL << 30;

TEST(Files, NamesOutsideTheCodePageWorkFromCreationToRemoval) {
    const std::string folder = "C:\\папка";
    const std::string path = folder + "/鍵😀.txt";
    ASSERT_EQ(kvl_crt_mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(kvl_crt_mkdir(folder.c_str(), 0755), -1);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    std::FILE* stream = kvl_crt_fopen(path.c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(Stream(kvl_crt_fopen(path.c_str(), "r+b"))) << "others may open it meanwhile";
    char read[8] = "";
    EXPECT_EQ(kvl_crt_fwrite("abcdef", 2, 3, stream), 3U);
    EXPECT_EQ(kvl_crt_fseek(stream, -4, SEEK_END), 0);
    EXPECT_EQ(kvl_crt_ftell(stream), 2);
    EXPECT_EQ(kvl_crt_fread(read, 1, 7, stream), 4U);
    EXPECT_STREQ(read, "cdef");
    EXPECT_EQ(kvl_crt_fclose(stream), 0);
    EXPECT_NE(GetFileAttributesW(L"C:\\папка\\鍵😀.txt"), INVALID_FILE_ATTRIBUTES);

    kvl_find_data entry{};
    const std::intptr_t search = kvl_crt_findfirst((folder + "\\*.txt").c_str(), &entry);
    EXPECT_STREQ(entry.name, "鍵😀.txt");
    EXPECT_EQ(entry.size, 6U);
    EXPECT_EQ(kvl_crt_findnext(search, &entry), -1);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(kvl_crt_findclose(search), 0);

    EXPECT_EQ(kvl_crt_rmdir(folder.c_str()), -1);
    EXPECT_EQ(kvl_crt_unlink(path.c_str()), 0);
    EXPECT_EQ(kvl_crt_rmdir(folder.c_str()), 0);
    EXPECT_EQ(kvl_crt_findfirst(folder.c_str(), &entry), -1);
}

TEST(Files, APathThatDoesNotConvertFailsWithoutTouchingAShorterOne) {
    std::string longest = "C:\\" + std::string(100, 'a') + "\\" + std::string(100, 'b') + "\\";
    for (auto units = longest.size(); units < 259; ++units) {
        longest += "€";
    }
    test::write_file(longest, "x");
    test::write_file("C:\\short", "x");
    const std::pair<std::string, DWORD> refused[] = {
        {longest + "c", ERROR_FILENAME_EXCED_RANGE},
        {"C:\\short\xC0\x80", ERROR_NO_UNICODE_TRANSLATION},
        {"C:\\short\xE2\x82", ERROR_NO_UNICODE_TRANSLATION},
    };
    kvl_stat_t status{};
    kvl_find_data entry{};
    for (const auto& [text, error] : refused) {
        const char* path = text.c_str();
        SetLastError(ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(kvl_crt_unlink(path), -1);
        EXPECT_EQ(GetLastError(), error);
        EXPECT_EQ(kvl_crt_fopen(path, "r"), nullptr);
        EXPECT_EQ(kvl_crt_stat(path, &status), -1);
        EXPECT_EQ(kvl_crt_findfirst(path, &entry), -1);
        EXPECT_EQ(kvl_open(path, kOpenRead), -1);
    }
    EXPECT_EQ(kvl_crt_unlink(longest.c_str()), 0);

    EXPECT_TRUE(Stream(kvl_crt_fopen("C:\\short", "rbbbbbbbbbbbbbb")));
    EXPECT_FALSE(Stream(kvl_crt_fopen("C:\\short", "rbbbbbbbbbbbbbbb")));
}

TEST(Files, StatusHasWholeSizesAndTimesSince1970) {
    const Descriptor file(kvl_open("C:\\large", kOpenReadWrite | kOpenCreate));
    const HANDLE handle = kvl_fd_to_handle(file.get());
    ASSERT_TRUE(SetFilePointerEx(handle, {.QuadPart = kFiveGiB}, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(handle));
    const auto accessed = std::bit_cast<FILETIME>(116444736000000000 + 10'000'000'000'000'000);
    const auto written = std::bit_cast<FILETIME>(116444736000000000 + 12'345'678'909'999'999);
    ASSERT_TRUE(SetFileTime(handle, nullptr, &accessed, &written));

    kvl_stat_t by_path{};
    kvl_stat_t by_descriptor{};
    EXPECT_EQ(kvl_crt_stat("C:\\large", &by_path), 0);
    EXPECT_EQ(kvl_fstat(file.get(), &by_descriptor), 0);
    for (const kvl_stat_t& status : {by_path, by_descriptor}) {
        EXPECT_THAT(status, testing::FieldsAre(1'000'000'000, 1'234'567'890, kFiveGiB, 0x8000));
    }
    EXPECT_EQ(kvl_crt_stat("C:\\windows", &by_path), 0);
    EXPECT_EQ(by_path.mode, 0x4000U);
}

TEST(Files, ANameThatDoesNotFitIsNotTheEndOfTheSearch) {
    WIN32_FIND_DATAW found{
        .dwFileAttributes = FILE_ATTRIBUTE_NORMAL, .nFileSizeHigh = 1, .nFileSizeLow = 2};
    kvl_find_data entry{};
    std::fill_n(found.cFileName, 130, L'é');
    EXPECT_EQ(kvl_find_data_from_win32(&found, &entry), Conversion::Ok);
    EXPECT_EQ(entry.attributes, 0U);
    EXPECT_EQ(entry.size, 0x1'0000'0002U);
    found.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    kvl_find_data_from_win32(&found, &entry);
    EXPECT_EQ(entry.attributes, 0x81U);
    found.cFileName[130] = L'a';
    EXPECT_EQ(kvl_find_data_from_win32(&found, &entry), Conversion::TargetFull);

    for (const char* name : {"a", "b", "c"}) {
        test::write_file(std::string("C:\\list\\") + name + ".txt", "");
    }
    const FileSearch search(kvl_crt_findfirst("C:\\list\\*.txt", &entry));
    {
        REPLACED(FindNextFileW) too_long{[&](HANDLE handle, WIN32_FIND_DATAW* next) {
            SetLastError(ERROR_NO_MORE_FILES);
            return FindNextFileW(handle, next) && (*next = found, TRUE);
        }};
        EXPECT_EQ(kvl_crt_findnext(search.get(), &entry), -1);
        EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    }
    EXPECT_EQ(kvl_crt_findnext(search.get(), &entry), 0);
    EXPECT_STREQ(entry.name, "c.txt");
}

TEST(Descriptors, FlagsChooseAccessAndCreation) {
    using Content = std::optional<std::string>;
    const Content refused;
    // What the file holds after "N" was written to it, when it held "old" and when it was missing.
    const std::map<int, std::pair<Content, Content>> cases{
        {0x000, {"old", refused}},   {0x001, {"Nld", refused}},   {0x002, {"Nld", refused}},
        {0x009, {"oldN", refused}},  {0x101, {"Nld", "N"}},       {0x201, {"N", refused}},
        {0x301, {"N", "N"}},         {0x501, {refused, "N"}},     {0x701, {refused, "N"}},
        {0x401, {refused, refused}}, {0x601, {refused, refused}}, {0x103, {refused, refused}},
        {0x108, {refused, refused}}, {0x10000101, {"Nld", "N"}},
    };
    const char* path = "C:\\windows\\file";
    const auto after_writing = [&](int flags) -> Content {
        const int descriptor = kvl_open(path, flags);
        if (descriptor == -1) {
            return refused;
        }
        DWORD written = 0;
        WriteFile(kvl_fd_to_handle(descriptor), "N", 1, &written, nullptr);
        EXPECT_EQ(kvl_close(descriptor), 0);
        return test::read_file(path);
    };
    for (const auto& [flags, expected] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << flags);
        test::write_file(path, "old");
        EXPECT_EQ(after_writing(flags), expected.first);
        ASSERT_EQ(kvl_crt_unlink(path), 0);
        EXPECT_EQ(after_writing(flags), expected.second);
    }

    test::write_file(path, "old");
    char buffer[8];
    const Descriptor reader(kvl_open(path, kOpenRead));
    EXPECT_EQ(kvl_read(reader.get(), buffer, sizeof(buffer)), 3);
    EXPECT_EQ(kvl_read(reader.get(), buffer, sizeof(buffer)), 0);
    EXPECT_EQ(kvl_read(Descriptor(kvl_open(path, kOpenWrite)).get(), buffer, 1), -1);
}

TEST(Descriptors, LinksAreRefusedOnRequest) {
    // Wine cannot make junctions, so everything with this attribute stands in for one.
    DWORD linked = FILE_ATTRIBUTE_DIRECTORY;
    REPLACED(GetFileInformationByHandle) links{[&](HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
        const BOOL result = GetFileInformationByHandle(file, info);
        info->dwFileAttributes |=
            (info->dwFileAttributes & linked) != 0 ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
        return result;
    }};
    test::write_file("C:\\folder\\old", "");

    EXPECT_EQ(kvl_open("C:\\folder/new", kOpenWrite | kOpenCreate | kOpenNoFollow), -1);
    EXPECT_EQ(GetLastError(), 1921U);
    EXPECT_FALSE(test::exists("C:\\folder\\new"));
    EXPECT_TRUE(Descriptor(kvl_open("C:\\folder\\old", kOpenNoFollow)));

    linked = FILE_ATTRIBUTE_ARCHIVE;
    EXPECT_EQ(kvl_open("C:\\folder\\old", kOpenNoFollow), -1);
    EXPECT_EQ(GetLastError(), 1921U);
    EXPECT_TRUE(Descriptor(kvl_open("C:\\folder\\old", kOpenRead)));

    linked = 0;
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    EXPECT_EQ(kvl_open("new", kOpenWrite | kOpenCreate | kOpenNoFollow), -1);
    EXPECT_EQ(kvl_open("\\new", kOpenWrite | kOpenCreate | kOpenNoFollow), -1);
    EXPECT_TRUE(MoveFileA("C:\\folder", "C:\\moved")) << "no handle of the folder stays open";
}

}  // namespace
