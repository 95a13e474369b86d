#include "FakeRunWindow.h"
#include "migration/MigrationRun.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using migration::testing::FakeRunWindow;

// A loopback port with nothing listening on it.
int ClosedPort()
{
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    using socklen_t = int;
    const auto close = [](SOCKET s) { closesocket(s); };
#endif
    const auto s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

struct InputCase {
    const char* what;
    bool databaseNameChecked;
    const char* databaseName;
    const char* connection;
    const char* expectedNotice;
};

TEST(RunInputChecks, FailedChecksShowTheirMessageAndTouchNothing)
{
    const InputCase cases[] = {
        {"database name of blanks", true, "  \t ", "Provider=SQLOLEDB.1", migration::kChooseDatabaseNameMessage},
        {"both empty: only the first message", true, "", "", migration::kChooseDatabaseNameMessage},
        {"empty connection string", true, "Vavi", " ", migration::kEnterConnectionStringMessage},
        {"backup-file branch ignores the database name", false, "", "", migration::kEnterConnectionStringMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRunWindow window;
        window.databaseNameChecked = c.databaseNameChecked;
        window.databaseName = c.databaseName;
        window.connection = c.connection;
        migration::FormComponents components;
        migration::Button1Click(window, components, {"/nonexistent/"});
        EXPECT_EQ(window.notices, std::vector<std::string>{c.expectedNotice});
        EXPECT_FALSE(components.ADOConnection1.Connected());
        EXPECT_EQ(window.logLines, std::vector<std::string>{"Memo1"});
        EXPECT_EQ(window.closeCount, 0);
    }
}

TEST(RunInputChecks, AConnectionThatFailsGivesOnlyTheFixedMessage)
{
    const std::string unreachable = "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=x;"
                                    "Initial Catalog=master;Data Source=127.0.0.1," +
                                    std::to_string(ClosedPort());
    const std::string malformed = "Provider=SQLOLEDB.1;Data Source={unclosed";
    for (const std::string& connection : {unreachable, malformed}) {
        SCOPED_TRACE(connection);
        FakeRunWindow window;
        window.connection = "  " + connection + " ";
        migration::FormComponents components;
        migration::Button1Click(window, components, {"/nonexistent/"});
        EXPECT_EQ(window.notices, std::vector<std::string>{migration::kNoConnectionMessage});
        EXPECT_FALSE(components.ADOConnection1.Connected());
        EXPECT_EQ(window.closeCount, 0);
    }
}

TEST(RunMessages, PersianTextsToTheCodePoint)
{
    EXPECT_STREQ(migration::kChooseDatabaseNameMessage, "نام DataBase را انتخاب کنيد.");
    EXPECT_STREQ(migration::kEnterConnectionStringMessage, "Commection Str را وارد نماييد .");
    EXPECT_STREQ(migration::kNoConnectionMessage, "ارتباط بر قرار نشد . لطفا Connection را کنترل نماييد .");
    EXPECT_STREQ(migration::kCompletedMessage, "عمليات با موفقيت انجام شد.");
}

TEST(ProgramDirectory, IsTheFolderOfThisExecutableWithASeparator)
{
    const std::string directory = migration::ProgramDirectory();
    ASSERT_FALSE(directory.empty());
#ifdef _WIN32
    EXPECT_EQ(directory.back(), '\\');
#else
    EXPECT_EQ(directory.back(), '/');
#endif
    const auto isFile = [&](const std::string& name) {
        const std::string path = directory + name;
        return std::filesystem::is_regular_file(std::filesystem::path(std::u8string(path.begin(), path.end())));
    };
    EXPECT_TRUE(isFile("migration_run_tests") || isFile("migration_run_tests.exe")) << directory;
}

struct FolderRow {
    const char* path;
    char separator;
    bool ofFile;
    const char* folder;
};

class FolderRows : public ::testing::TestWithParam<FolderRow> {};

TEST_P(FolderRows, EndInTheSeparatorAndKeepEveryCharacterOfTheName)
{
    const FolderRow& row = GetParam();
    EXPECT_EQ(migration::FolderWithSeparator(row.path, row.separator, row.ofFile), row.folder) << row.path;
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, FolderRows,
    ::testing::Values(
        FolderRow{"/opt/vodarezurev/VodareZurev", '/', true, "/opt/vodarezurev/"},
        // A blank and Persian letters in the folder name stay as they are.
        FolderRow{"/home/\u067e\u0634\u062a\u06cc\u0628\u0627\u0646 \u0641\u0631\u0648\u0634\u06af\u0627\u0647/VodareZurev", '/', true,
                  "/home/\u067e\u0634\u062a\u06cc\u0628\u0627\u0646 \u0641\u0631\u0648\u0634\u06af\u0627\u0647/"},
        FolderRow{"C:\\Program Files\\\u067e\u0634\u062a\u06cc\u0628\u0627\u0646\\VodareZurev.exe", '\\', true,
                  "C:\\Program Files\\\u067e\u0634\u062a\u06cc\u0628\u0627\u0646\\"},
        FolderRow{"C:\\VodareZurev.exe", '\\', true, "C:\\"},
        // A slash also separates on Windows.
        FolderRow{"C:/Tools/VodareZurev.exe", '\\', true, "C:/Tools\\"},
        // A folder name that ends in a blank keeps it.
        FolderRow{"/srv/shop /VodareZurev", '/', true, "/srv/shop /"},
        FolderRow{"\\\\SHOP-PC\\share\\VodareZurev.exe", '\\', true, "\\\\SHOP-PC\\share\\"},
        // A working folder is taken whole; one that already ends in the separator gets no second.
        FolderRow{"D:\\Work", '\\', false, "D:\\Work\\"}, FolderRow{"/tmp/", '/', false, "/tmp/"},
        FolderRow{"/", '/', false, "/"}));

}  // namespace
