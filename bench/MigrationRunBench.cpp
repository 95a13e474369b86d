// A whole migration run on a generated fixture of a given size, against the
// stand-in through the real client. Where the time goes: the statements the
// server works on (restores, copies, the closing backup) beside the utility's
// own share (its catalogue round trips and everything between statements),
// and the utility's peak memory.
//
//   migration_run_bench ROWS [ROWS ...]     e.g. migration_run_bench 100000 1000000
//
// Each size runs in a child process of its own, so that peak memory belongs
// to one run; the fixture is built by vodarezurev-fixtures beforehand and is
// not part of the figures.
#include "StandinProcess.h"
#include "migration/MigrationRun.h"
#include "migration/TableCatalogue.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class BenchWindow : public migration::RunWindow {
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

// The statement objects whose work is the server's: restores, creations,
// copies and the closing backup. Everything else is the utility asking.
bool IsServerWork(const std::string& query)
{
    return query == "QueryRestore" || query == "QInsert";
}

int RunOnce(const fs::path& fixtureDirectory, uint16_t port, const std::string& password, const char* label)
{
    const fs::path programDirectory = fixtureDirectory / "program";
    fs::create_directories(programDirectory);
    fs::copy_file(fixtureDirectory / "BackupVavi.bqz", programDirectory / "BackupVavi.bqz",
                  fs::copy_options::overwrite_existing);

    BenchWindow window;
    window.connection = "Provider=SQLOLEDB.1;User ID=sa;Password=" + password +
                        ";Initial Catalog=master;Data Source=127.0.0.1," + std::to_string(port);
    window.backupPath = (fixtureDirectory / "Vavi.bqz").string();

    migration::FormComponents components;
    std::map<std::string, std::pair<int, Clock::duration>> byQuery;
    components.ADOConnection1.OnExecuteComplete = [&](const db::TADOQuery& query, Clock::duration elapsed) {
        auto& entry = byQuery[query.Name()];
        ++entry.first;
        entry.second += elapsed;
    };
    const auto start = Clock::now();
    migration::Button1Click(window, components, {programDirectory.string() + "/"});
    const Clock::duration total = Clock::now() - start;
    if (window.notices.size() != 1 || window.notices[0] != migration::kCompletedMessage) {
        std::fprintf(stderr, "the run did not complete\n");
        return 1;
    }

    Clock::duration serverWork{};
    int tablesCopied = 0;
    std::printf("%s\n  %-28s %8s %10s\n", label, "statement object", "calls", "seconds");
    for (const auto& [name, entry] : byQuery) {
        std::printf("  %-28s %8d %10.3f\n", name.c_str(), entry.first, Seconds(entry.second));
        if (IsServerWork(name))
            serverWork += entry.second;
        if (name == "QSelIdentity")
            tablesCopied = entry.first;
    }
    const Clock::duration own = total - serverWork;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                       usage.ru_stime.tv_usec / 1e6;
    std::printf("  total %.3f s; server work (restores, copies, backup) %.3f s; the utility's own share %.3f s "
                "= %.1f%% of the run, %.2f ms per copied table (%d tables); utility CPU %.3f s = %.1f%% of the "
                "run; peak RSS %ld KiB\n",
                Seconds(total), Seconds(serverWork), Seconds(own), 100.0 * Seconds(own) / Seconds(total),
                tablesCopied ? 1000.0 * Seconds(own) / tablesCopied : 0.0, tablesCopied, cpu,
                100.0 * cpu / Seconds(total), usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROWS [ROWS ...]\n", argv[0]);
        return 2;
    }
    standin::fixture::StandinProcess server;
    for (int i = 1; i < argc; ++i) {
        const std::string rows = argv[i];
        const fs::path directory = fs::temp_directory_path() / ("vz-run-bench-" + std::to_string(getpid()) + "-" + rows);
        fs::remove_all(directory);
        fs::create_directories(directory);
        const auto built = standin::fixture::runProcess(
            {FIXTURES_EXECUTABLE, "--port", std::to_string(server.port()), "--password", server.saPassword(),
             "--out", directory.string(), "--size", rows},
            "", std::chrono::seconds(3600));
        if (built.exitCode != 0) {
            std::fprintf(stderr, "building the fixture failed:\n%s%s\n", built.out.c_str(), built.err.c_str());
            return 1;
        }
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const int code =
                RunOnce(directory, server.port(), server.saPassword(), ("fixture of about " + rows + " rows").c_str());
            std::fflush(stdout);
            _exit(code);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::error_code ignored;  // the server may still be letting go of files in it
        fs::remove_all(directory, ignored);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    return 0;
}
