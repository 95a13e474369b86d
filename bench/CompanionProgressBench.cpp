// What the companion's progress display costs: whole runs of the companion
// (progress bar drawn into a terminal-like stream) beside whole runs of the
// window's engine with a window that shows nothing, on the run benchmark's
// generated fixture, alternated so that both meet the same server state; and
// the display alone, fed one run's events, as a share of a run.
//
//   companion_progress_bench ROWS [REPEATS]     e.g. companion_progress_bench 100000 3
#include "StandinProcess.h"
#include "cli/ProgressDisplay.h"
#include "cli/RunCommand.h"
#include "migration/MigrationRun.h"
#include "migration/TableCatalogue.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class QuietWindow : public migration::RunWindow {
public:
    std::string connection;
    std::string backupPath;
    std::vector<std::string> notices;
    std::string ConnectionText() const override { return connection; }
    std::string DatabaseNameText() const override { return ""; }
    std::string BackupPathText() const override { return backupPath; }
    bool DatabaseNameChecked() const override { return false; }
    bool PathFileCustomerChecked() const override { return true; }
    std::size_t CatalogueCount() const override { return migration::TableCatalogueCount(); }
    std::string CatalogueItem(std::size_t index) const override
    {
        return std::string(migration::TableCatalogueEntry(index));
    }
    void ReplaceLogLines(const std::vector<std::string>&) override {}
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    void CloseWindow() override {}
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROWS [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string rows = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    standin::fixture::StandinProcess server;
    const fs::path directory = fs::temp_directory_path() / ("vz-progress-bench-" + std::to_string(getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory / "program");
    const auto built = standin::fixture::runProcess(
        {FIXTURES_EXECUTABLE, "--port", std::to_string(server.port()), "--password", server.saPassword(), "--out",
         directory.string(), "--size", rows},
        "", std::chrono::seconds(3600));
    if (built.exitCode != 0) {
        std::fprintf(stderr, "building the fixture failed:\n%s%s\n", built.out.c_str(), built.err.c_str());
        return 1;
    }
    fs::copy_file(directory / "BackupVavi.bqz", directory / "program" / "BackupVavi.bqz");
    const std::string programDirectory = (directory / "program").string() + "/";
    const std::string connection = "Provider=SQLOLEDB.1;User ID=sa;Password=" + server.saPassword() +
                                   ";Initial Catalog=master;Data Source=127.0.0.1," + std::to_string(server.port());
    const std::string customer = (directory / "Vavi.bqz").string();

    std::vector<double> window;
    std::vector<double> companion;
    std::size_t progressBytes = 0;
    // Each run gets a minute of its own, so that no closing backup is appended
    // to another's file; the order alternates, so that neither side always
    // meets the server right after the other.
    int minute = 0;
    const auto clockAt = [](int m) {
        calendar::LocalDateTime moment{2025, 9, 23, 10, 0, 0};
        moment.hour = static_cast<uint16_t>(10 + m / 60);
        moment.minute = static_cast<uint16_t>(m % 60);
        return [moment] { return moment; };
    };
    const auto runWindow = [&] {
        QuietWindow quiet;
        quiet.connection = connection;
        quiet.backupPath = customer;
        migration::FormComponents components;
        const auto start = Clock::now();
        migration::Button1Click(quiet, components, {programDirectory, clockAt(minute++)});
        window.push_back(Seconds(Clock::now() - start));
        return quiet.notices.size() == 1 && quiet.notices[0] == migration::kCompletedMessage;
    };
    const auto runCompanion = [&] {
        cli::RunOptions options;
        options.connection = connection;
        options.backupFile = customer;
        options.programDirectory = programDirectory;
        options.clock = clockAt(minute++);
        std::ostringstream out;
        std::ostringstream err;
        const auto start = Clock::now();
        const cli::RunResult result = cli::RunCommand(options, out, err, true);
        companion.push_back(Seconds(Clock::now() - start));
        progressBytes = out.str().size();
        if (result.exitCode != 0)
            std::fprintf(stderr, "the companion's run failed: %s\n", err.str().c_str());
        return result.exitCode == 0;
    };
    for (int i = 0; i < repeats; ++i) {
        const bool windowFirst = i % 2 == 0;
        const bool ok = windowFirst ? runWindow() && runCompanion() : runCompanion() && runWindow();
        if (!ok) {
            std::fprintf(stderr, "a run did not complete\n");
            return 1;
        }
    }

    // The display alone, fed the events of one run: every catalogue entry
    // started and copied, drawn as a bar.
    std::vector<double> display;
    for (int i = 0; i < 20; ++i) {
        std::ostringstream out;
        const auto start = Clock::now();
        cli::ProgressDisplay progress(out, true);
        const std::size_t count = migration::TableCatalogueCount();
        for (std::size_t table = 0; table < count; ++table) {
            progress.TableStarted(table, count, std::string(migration::TableCatalogueEntry(table)));
            progress.TableCopied(1000);
        }
        progress.Finish();
        display.push_back(Seconds(Clock::now() - start));
    }

    const double windowRun = Median(window);
    const double companionRun = Median(companion);
    const double displayAlone = Median(display);
    std::printf("fixture of about %s rows, %d runs each, medians\n", rows.c_str(), repeats);
    std::printf("  window's engine, nothing shown     %9.3f s\n", windowRun);
    std::printf("  companion run, progress bar        %9.3f s  (%+.2f%% of the window's run; %zu bytes drawn)\n",
                companionRun, 100.0 * (companionRun - windowRun) / windowRun, progressBytes);
    std::printf("  progress display alone, one run    %9.6f s  (%.4f%% of the window's run; bound 1%%)\n", displayAlone,
                100.0 * displayAlone / windowRun);
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    return displayAlone <= 0.01 * windowRun ? 0 : 1;
}
