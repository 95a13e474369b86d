// A Windows program that makes one whole run with the engine, as the window
// would, from the folder it is started in: the run's program directory is
// the folder of this executable. The native test (WindowsSuiteTest.cpp)
// places it, writes run.txt beside it and checks what reached the server.
//
// run.txt, UTF-8, one item per line:
//   the connection string
//   "file" and the customer's backup path, or "database" and a database name
//
// Exit code 0 when the run reported success and closed the window; otherwise
// the error's text is printed.
#include "FakeRunWindow.h"
#include "migration/MigrationRun.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The stamp of the closing backup is fixed: "04-07-01 _1530".
calendar::LocalDateTime RunMoment() { return {2025, 9, 23, 15, 30, 12}; }

// On Windows a narrow path would be read in the ANSI code page.
std::filesystem::path Utf8Path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

int main()
{
    const std::string directory = migration::ProgramDirectory();
    std::ifstream request(Utf8Path(directory + "run.txt"));
    std::string connection, branch, value;
    if (!std::getline(request, connection) || !std::getline(request, branch) || !std::getline(request, value)) {
        std::printf("no run.txt with three lines in %s\n", directory.c_str());
        return 2;
    }
    migration::testing::FakeRunWindow window;
    window.connection = connection;
    window.databaseNameChecked = branch == "database";
    (window.databaseNameChecked ? window.databaseName : window.backupPath) = value;
    migration::FormComponents components;
    try {
        migration::Button1Click(window, components, {directory, RunMoment});
    } catch (const std::exception& error) {
        std::printf("the run failed: %s\n", error.what());
        return 1;
    }
    for (const std::string& notice : window.notices)
        std::printf("notice: %s\n", notice.c_str());
    const bool completed = window.notices == std::vector<std::string>{migration::kCompletedMessage};
    return completed && window.closeCount == 1 ? 0 : 1;
}
