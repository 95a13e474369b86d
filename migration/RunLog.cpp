#include "migration/RunLog.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <fstream>

namespace migration {

namespace {

// Statement texts and server messages are UTF-8 here, but a path or a
// server text may carry bytes that are not; they are replaced, not refused.
std::string Dumped(const nlohmann::ordered_json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string RunStatementLine(const RunStatement& statement)
{
    nlohmann::ordered_json json;
    json["phase"] = RunPhaseName(statement.phase);
    json["object"] = statement.statementObject;
    if (!statement.database.empty())
        json["database"] = statement.database;
    if (!statement.table.empty())
        json["table"] = statement.table;
    json["seconds"] = std::chrono::duration<double>(statement.elapsed).count();
    json["rows"] = statement.rowsAffected >= 0 ? nlohmann::ordered_json(statement.rowsAffected) : nullptr;
    return Dumped(json);
}

std::string RunOutcomeLine(bool succeeded, const std::string& backupPath, const std::string& error)
{
    nlohmann::ordered_json json;
    json["outcome"] = succeeded ? "success" : "failure";
    if (succeeded)
        json["backup"] = backupPath;
    else
        json["error"] = error;
    return Dumped(json);
}

void RunLogFile::Append(const std::string& line) const
{
    std::ofstream file(path_, std::ios::binary | std::ios::app);
    file << line << '\n';
}

namespace {

// Passes everything to the real window and writes the outcome line when the
// run shows its completion message or one of its refusals.
class LoggingWindow : public RunWindow {
public:
    LoggingWindow(RunWindow& window, const RunLogFile& log, const std::string& backupPath)
        : window_(window), log_(log), backupPath_(backupPath)
    {
    }

    bool outcomeWritten = false;

    std::string ConnectionText() const override { return window_.ConnectionText(); }
    std::string DatabaseNameText() const override { return window_.DatabaseNameText(); }
    std::string BackupPathText() const override { return window_.BackupPathText(); }
    bool DatabaseNameChecked() const override { return window_.DatabaseNameChecked(); }
    bool PathFileCustomerChecked() const override { return window_.PathFileCustomerChecked(); }
    std::size_t CatalogueCount() const override { return window_.CatalogueCount(); }
    std::string CatalogueItem(std::size_t index) const override { return window_.CatalogueItem(index); }
    void ReplaceLogLines(const std::vector<std::string>& lines) override { window_.ReplaceLogLines(lines); }
    void CloseWindow() override { window_.CloseWindow(); }
    void ColumnDescriptionsChanged() override { window_.ColumnDescriptionsChanged(); }

    void ShowNotice(const std::string& text) override
    {
        // Written before the dialog, which waits for the operator.
        const bool completed = text == kCompletedMessage;
        log_.Append(RunOutcomeLine(completed, completed ? backupPath_ : std::string(), completed ? "" : text));
        outcomeWritten = true;
        window_.ShowNotice(text);
    }

private:
    RunWindow& window_;
    const RunLogFile& log_;
    const std::string& backupPath_;
};

}  // namespace

void Button1ClickWithRunLog(RunWindow& window, FormComponents& components, const RunEnvironment& environment,
                            const std::string& logPath)
{
    const RunLogFile log(logPath);
    std::string backupPath;
    RunStatementClassifier classifier;
    // The hook is the run's while it lasts; whatever was set before comes back after.
    auto previousHook = components.ADOConnection1.OnExecuteComplete;
    ObserveRunStatements(components, classifier, [&](const RunStatement& statement) {
        if (statement.phase == RunPhase::Backup)
            backupPath = statement.backupPath;
        log.Append(RunStatementLine(statement));
    });
    LoggingWindow logging(window, log, backupPath);
    struct HookRestorer {
        db::TADOConnection& connection;
        decltype(previousHook) hook;
        ~HookRestorer() { connection.OnExecuteComplete = std::move(hook); }
    } restorer{components.ADOConnection1, previousHook};
    try {
        Button1Click(logging, components, environment);
    } catch (const std::exception& error) {
        log.Append(RunOutcomeLine(false, "", error.what()));
        throw;
    }
}

}  // namespace migration
