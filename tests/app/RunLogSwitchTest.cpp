// The window's run log is off unless the program passes a path: the run's
// environment variable is read at start-up only, and an unlogged run leaves
// nothing behind. With a path, the same run appends its outcome.
#include "FakeRunWindow.h"
#include "app/TForm1.h"
#include "migration/MigrationRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(RunLogSwitch, NothingIsWrittenWithoutAPathAndTheOutcomeWithOne)
{
    const fs::path directory = fs::temp_directory_path() / ("vz-run-log-" + std::to_string(getpid()));
    fs::create_directories(directory);
    const std::string logPath = (directory / "run.jsonl").string();
    // Even set in the process, the variable reaches the run only through main.
    ::setenv("VODAREZUREV_RUN_LOG", logPath.c_str(), 1);

    migration::testing::FakeRunWindow window;
    window.connection = "   ";  // refused before anything is sent
    migration::FormComponents components;
    app::MigrationRun({directory.string() + "/"})(window, components);
    EXPECT_EQ(window.notices, std::vector<std::string>{migration::kEnterConnectionStringMessage});
    EXPECT_FALSE(fs::exists(logPath));
    EXPECT_EQ(components.ADOConnection1.OnExecuteComplete, nullptr);

    app::MigrationRun({directory.string() + "/"}, logPath)(window, components);
    EXPECT_EQ(window.notices, std::vector<std::string>(2, migration::kEnterConnectionStringMessage));
    std::ifstream file(logPath);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, std::string("{\"outcome\":\"failure\",\"error\":\"") + migration::kEnterConnectionStringMessage +
                        "\"}\n");
    EXPECT_EQ(components.ADOConnection1.OnExecuteComplete, nullptr);

    ::unsetenv("VODAREZUREV_RUN_LOG");
    fs::remove_all(directory);
}

}  // namespace
