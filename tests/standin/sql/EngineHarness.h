// Drives the engine through its boundary (Engine/Session) and records what a
// client would receive, in order, as plain text that tests compare exactly.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "SqliteEngine.h"

namespace standin::test {

// A value as SQL Server Management Studio would show it: 12, 12.3400, NULL,
// 1900-01-02 00:00:00.000, 0x00FF, 6F9619FF-8B86-D011-B42D-00C04FD430C8.
std::string showValue(const Value& value, const TypeInfo& type);

struct Recorded {
    std::vector<std::string> events;  // "columns a:int, b:nvarchar(10)", "row 1|x", "done 1", "error 208/1/16 ...", "info 3621/0 ..."
    std::vector<ServerMessage> messages;
    // The rows of all result sets, one text per row, values joined by '|'.
    std::vector<std::string> rows() const;
    // Only the error and info lines.
    std::vector<std::string> errors() const;
    std::string firstError() const;
};

class RecordingSink : public ResultSink {
public:
    explicit RecordingSink(Recorded& out) : out_(out) {}
    void beginRows(const std::vector<Column>& columns) override;
    void row(const std::vector<Value>& values) override;
    void statementDone(uint64_t rowCount, bool hasCount, bool error, bool inProc) override;
    void message(const ServerMessage& message) override;
    void databaseChanged(const std::string& newDatabase, const std::string& oldDatabase) override;
    bool cancelRequested() const override { return false; }

private:
    Recorded& out_;
    std::vector<Column> columns_;
};

// A data directory of its own, removed at the end.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class EngineHarness {
public:
    EngineHarness();
    Recorded run(const std::string& sql);
    Recorded runParameterized(const std::string& statement, const std::string& declarations,
                              const std::vector<std::string>& values);
    std::unique_ptr<Session> openSession();
    sql::SqliteEngine& engine() { return *engine_; }
    Session& session() { return *session_; }
    const std::filesystem::path& dataDirectory() const { return directory_.path(); }

private:
    TempDirectory directory_;
    std::unique_ptr<sql::SqliteEngine> engine_;
    std::unique_ptr<Session> session_;
};

}  // namespace standin::test
