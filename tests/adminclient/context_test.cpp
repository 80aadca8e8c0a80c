#include "runtime/md5.h"
#include "tests/adminclient/client.h"

namespace {

using adminclient::Context;
using AdminContext = test::ClientTest;

TEST_F(AdminContext, DefaultsToThisComputerAndHashesTheWholePassword) {
    for (const char* host : {static_cast<const char*>(nullptr), "", " \t ", " LOCAL "}) {
        const Context context = test::create(host, 0);
        EXPECT_STREQ(context->host, "localhost");
        EXPECT_EQ(context->port, 1947);
        EXPECT_STREQ(context->password_hash, "d41d8cd98f00b204e9800998ecf8427e");
    }

    const std::string password(1500, 'p');
    char hash[kvl::kMd5HexSize];
    kvl_md5_hex(password.data(), 1500, hash);
    const Context context = test::create(" lm.example ", 80, password.c_str());
    EXPECT_STREQ(context->host, "lm.example");
    EXPECT_EQ(context->password, password.substr(0, 1023));
    EXPECT_STREQ(context->password_hash, hash);

    mrdv_admin_context* refused = context.get();
    EXPECT_EQ(mrdv_admin_context_create(&refused, "MRDV_Integrated_lm", 0, nullptr), 6016U);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(mrdv_admin_context_create(nullptr, nullptr, 0, nullptr), 6001U);
}

TEST_F(AdminContext, IsReadFromAScope) {
    Context context;
    ASSERT_EQ(
        test::from_scope("<password> abc</password><port> 65616x</port><host> h </host>", context),
        0U);
    EXPECT_STREQ(context->host, "h");
    EXPECT_EQ(context->port, 80);
    EXPECT_STREQ(context->password, " abc");
    ASSERT_EQ(test::from_scope("<host>h</host><port>65536</port>", context), 0U);
    EXPECT_EQ(context->port, 1947);

    const std::pair<const char*, uint32_t> refused[] = {
        {"", 6007},
        {"<port>80</port>", 6007},
        {"<host> </host>", 6007},
        {"<host> mrdv_integrated_LM </host>", 6016},
    };
    for (const auto& [scope, status] : refused) {
        EXPECT_EQ(test::from_scope(scope, context), status) << scope;
    }
}

TEST_F(AdminContext, LeavesNoPasswordInFreedMemory) {
    const std::string password = "open sesame";
    int freed = 0;
    REPLACED(HeapFree) inspected{[&](HANDLE from, DWORD flags, void* block) {
        const std::string_view bytes(static_cast<char*>(block), HeapSize(from, 0, block));
        EXPECT_EQ(bytes.find(password), std::string::npos);
        ++freed;
        return HeapFree(from, flags, block);
    }};
    Context context;
    test::from_scope("<host>h</host><password>" + password + "</password>", context);
    context.reset();
    EXPECT_EQ(freed, 2);
}

}  // namespace
